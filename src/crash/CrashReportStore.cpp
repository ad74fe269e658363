/*
 * Keeps the folder of crash reports. prepare() creates the folder with owner-only access. tidy()
 * deletes partial, oversized, unreadable and malformed reports, then the oldest ones until the
 * bound holds, and returns the rest oldest first. remove() deletes a single report by path.
 */
#include "crash/CrashReportStore.h"

#include "crash/CrashHandler.h"
#include "platform/Console.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// The message is printed even when the removal fails.
void discard(const QString &path, const QString &why)
{
    QFile::remove(path);
    Console::printLine(QStringLiteral("Crash report discarded (%1): %2").arg(why, path));
}

} // namespace

CrashReportStore::CrashReportStore(QString folder)
    : m_folder(std::move(folder))
{
}

bool CrashReportStore::prepare() const
{
    QDir dir(m_folder);
    // An existing folder keeps whatever permissions it has.
    if (dir.exists())
        return true;
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    // A new folder is restricted to its owner (read, write, search).
    return QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<CrashReportStore::Pending> CrashReportStore::tidy(int maxReports) const
{
    const QDir dir(m_folder);
    const QString partial = QStringLiteral("*") + QLatin1String(CrashHandler::suffix) + QLatin1String(CrashHandler::partialSuffix);
    // Any file ending in ".crash.part" is removed as incomplete, whatever its age.
    for (const QString &name : dir.entryList({partial}, QDir::Files | QDir::Hidden))
        discard(dir.filePath(name), QStringLiteral("incomplete"));

    QList<Pending> reports;
    const QString complete = QStringLiteral("*") + QLatin1String(CrashHandler::suffix);
    for (const QString &name : dir.entryList({complete}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.size() > CrashReport::maxSize) {
            discard(path, QStringLiteral("too large"));
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            discard(path, QStringLiteral("unreadable"));
            continue;
        }
        QString why;
        // Reading one byte past maxSize lets parse refuse a file that grew after the size check.
        const std::optional<CrashReport> report = CrashReport::parse(file.read(CrashReport::maxSize + 1), &why);
        file.close();
        if (!report) {
            discard(path, why);
            continue;
        }
        reports.append({path, *report});
    }
    // Reports from the same second are ordered by path.
    std::sort(reports.begin(), reports.end(), [](const Pending &a, const Pending &b) {
        return a.report.time != b.report.time ? a.report.time < b.report.time : a.path < b.path;
    });
    // A negative bound counts as 0 and removes them all. With five valid reports and a bound of 3,
    // the two oldest go.
    while (reports.size() > std::max(maxReports, 0))
        discard(reports.takeFirst().path, QStringLiteral("more than %1 kept").arg(maxReports));
    return reports;
}

bool CrashReportStore::remove(const QString &path)
{
    return QFile::remove(path);
}
