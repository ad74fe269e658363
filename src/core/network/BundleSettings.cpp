/*
 * Holds the bundle settings in one process-wide record that is filled lazily: the first getter
 * call searches the paths in order and keeps the first file that is readable and names a
 * ServerPath. After that first search the record is never searched again, even when nothing was
 * found. load() can replace the record at any time with another file's values.
 */
#include "core/network/BundleSettings.h"

#include "platform/Console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// initialised marks the lookup as done, whether or not a file supplied the values.
struct Values {
    bool initialised = false;
    QString path;
    QString serverPath;
    QString webHost;
    QString supportEmail;
    QString updaterFeedUrl;
    QString updaterPublicKey;
};

Values &values()
{
    static Values current;
    return current;
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the folder of the running executable is taken from the
    // /proc/self/exe link.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

bool readFile(const QString &path, Values &into)
{
    if (!QFileInfo(path).isReadable())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(QStringLiteral("Service"));
    const QString serverPath = settings.value(QStringLiteral("ServerPath")).toString();
    // A file without ServerPath is rejected before anything is written, so `into` stays as it was.
    if (serverPath.isEmpty())
        return false;
    // Setting initialised here means that a record filled by load() is never replaced by the lazy
    // search.
    into.initialised = true;
    into.path = QFileInfo(path).absoluteFilePath();
    into.serverPath = serverPath;
    into.webHost = settings.value(QStringLiteral("WebHost")).toString();
    into.supportEmail = settings.value(QStringLiteral("SupportEmail")).toString();
    settings.endGroup();
    settings.beginGroup(QStringLiteral("Updater"));
    into.updaterFeedUrl = settings.value(QStringLiteral("FeedURL")).toString();
    into.updaterPublicKey = settings.value(QStringLiteral("PublicKey")).toString();
    return true;
}

Values &loaded()
{
    Values &current = values();
    if (current.initialised)
        return current;
    // Set before the search, so a failed search runs and prints only once; the getters then return
    // empty strings.
    current.initialised = true;
    for (const QString &candidate : BundleSettings::searchPaths()) {
        if (readFile(candidate, current))
            return current;
    }
    Console::printLine(QStringLiteral("Bundle settings not found: ") + BundleSettings::fileName());
    return current;
}

} // namespace

QStringList BundleSettings::searchPaths()
{
    const QDir dir(executableDir());
    const QString name = fileName();
    return {
        QDir::cleanPath(dir.filePath(name)),
        QDir::cleanPath(dir.filePath(QStringLiteral("../bundle/") + name)),
        QDir::cleanPath(dir.filePath(QStringLiteral("../share/korvane/") + name)),
        // Test programs live two levels below the build folder (build/tests/<area>/).
        QDir::cleanPath(dir.filePath(QStringLiteral("../../bundle/") + name)),
    };
}

bool BundleSettings::load(const QString &path)
{
    // Reading into a fresh record keeps the current values when the read fails. On success, keys
    // missing from the new file become empty.
    Values next;
    if (!readFile(path, next))
        return false;
    values() = next;
    return true;
}

// The first call to any getter triggers the search.
QString BundleSettings::loadedPath() { return loaded().path; }
QString BundleSettings::serverPath() { return loaded().serverPath; }
QString BundleSettings::webHost() { return loaded().webHost; }
QString BundleSettings::supportEmail() { return loaded().supportEmail; }
QString BundleSettings::updaterFeedUrl() { return loaded().updaterFeedUrl; }
QString BundleSettings::updaterPublicKey() { return loaded().updaterPublicKey; }
