/*
 * Sets up crash reporting once per process. configure() checks a file-level flag, then does
 * nothing when reporting is disabled. Without an application object it only installs the handler.
 * Otherwise it makes a reporter owned by the application, installs the handler, records the
 * reporter for instance() and starts sending old reports. installFor() is the shared step: it
 * makes the folder and then takes the fatal signals.
 */
#include "crash/CrashReporter.h"

#include "crash/CrashHandler.h"
#include "crash/CrashReportStore.h"
#include "crash/CrashReportUploader.h"
#include "platform/Console.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

namespace {

// Set on the first call, before the settings are looked at, so even a disabled or failed setup
// blocks every later call.
bool g_configured = false;
QPointer<CrashReporter> g_instance;

bool installFor(const CrashSettings &settings)
{
    const CrashReportStore store(settings.folder);
    // The folder comes first because the handler writes its reports there.
    if (!store.prepare()) {
        Console::printLine(QStringLiteral("Crash reporting is off: cannot create ") + settings.folder);
        return false;
    }
    if (!CrashHandler::install(QFile::encodeName(settings.folder), settings.version.toUtf8(), settings.maxReports)) {
        Console::printLine(QStringLiteral("Crash reporting is off: the fatal signals cannot be taken"));
        return false;
    }
    return true;
}

} // namespace

void CrashReporter::configure()
{
    if (g_configured)
        return;
    configure(CrashSettings::fromBundle());
}

void CrashReporter::configure(const CrashSettings &settings)
{
    if (g_configured)
        return;
    g_configured = true;
    if (!settings.enabled)
        return;
    if (!QCoreApplication::instance()) {
        // Without an event loop nothing can be sent; the reports wait for the next start.
        installFor(settings);
        return;
    }
    // As a child of the application object it goes when that object does, and the QPointer in
    // g_instance then reads null.
    auto *reporter = new CrashReporter(settings, QCoreApplication::instance());
    reporter->installHandler();
    g_instance = reporter;
    // Sending is started whatever installHandler() returned, since old reports do not depend on
    // the handler.
    reporter->sendPending();
}

CrashReporter *CrashReporter::instance() { return g_instance.data(); }

CrashReporter::CrashReporter(CrashSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    // Without a valid endpoint m_uploader stays null; isSending() then answers false and
    // sendPending() only prints a line.
    if (m_settings.endpoint.isValid()) {
        m_uploader = new CrashReportUploader(m_settings.endpoint, this);
        connect(m_uploader, &CrashReportUploader::finished, this, &CrashReporter::sendingFinished);
    }
}

bool CrashReporter::installHandler()
{
    return installFor(m_settings);
}

void CrashReporter::sendPending()
{
    const CrashReportStore store(m_settings.folder);
    // Tidying runs even when nothing can be sent, so broken and surplus reports are removed on
    // each start.
    const QList<CrashReportStore::Pending> reports = store.tidy(m_settings.maxReports);
    if (reports.isEmpty())
        return;
    if (!m_uploader) {
        Console::printLine(QStringLiteral("Crash reports are kept but not sent: no usable endpoint"));
        return;
    }
    m_uploader->send(reports);
}

bool CrashReporter::isSending() const
{
    return m_uploader && m_uploader->isSending();
}
