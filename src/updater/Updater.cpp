/*
 * Drives one update check at a time, kept in m_session. The feed loads, then Appcast::parse and
 * bestUpdate pick an item. The user driver then reports it or offers it, and Install downloads the
 * verified package and passes it to the installer. Every asynchronous callback checks the session
 * id it was made for, so answers that arrive after endSession() or during a later session are
 * dropped. A single-shot timer, recomputed from the user defaults after each check and each
 * settings change, starts background checks.
 */
#include "updater/Updater.h"

#include "core/store/StoredSetting.h"
#include "platform/Console.h"
#include "platform/settings/UserDefaults.h"
#include "updater/Appcast.h"
#include "updater/AppcastLoader.h"
#include "updater/PackageInstaller.h"
#include "updater/SignatureVerifier.h"
#include "updater/UpdateDownloader.h"
#include "updater/UserDriver.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>

namespace {

// The defaults of the two settings; the other keys have none (absent until first written).
constexpr bool automaticallyChecksDefault = true;
constexpr bool automaticallyDownloadsDefault = false;

// Turns a key's QLatin1StringView into the QString that StoredSetting and UserDefaults take.
QString key(QLatin1StringView name) { return QString(name); }

// A reason to stand inside a sentence: without its own final full stop.
QString clause(QString reason)
{
    // For example, "Timed out." becomes "Timed out", so that "…: %1." ends with exactly one full
    // stop.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

} // namespace

Updater::Updater(UpdaterConfiguration configuration, std::unique_ptr<UserDriver> userDriver,
                 std::unique_ptr<PackageInstaller> installer, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_userDriver(std::move(userDriver))
    , m_installer(std::move(installer))
    , m_network(new QNetworkAccessManager(this))
    , m_loader(new AppcastLoader(m_network, this))
    , m_downloader(new UpdateDownloader(m_network, this))
    , m_automaticallyChecks(new StoredSetting(key(Keys::automaticallyChecksForUpdates), StoredSetting::Type::Boolean,
                                             automaticallyChecksDefault, this))
    , m_automaticallyDownloads(new StoredSetting(key(Keys::automaticallyDownloadsUpdates), StoredSetting::Type::Boolean,
                                                automaticallyDownloadsDefault, this))
{
    // A configuration may bring its own clock; without one, the current UTC time is used.
    if (!m_configuration.clock)
        m_configuration.clock = [] { return QDateTime::currentDateTimeUtc(); };
    // Finished replies are not deleted by the manager.
    m_network->setAutoDeleteReplies(false);
    connect(m_loader, &AppcastLoader::loaded, this, &Updater::onFeedLoaded);
    connect(m_loader, &AppcastLoader::failed, this, &Updater::onFeedFailed);
    connect(m_downloader, &UpdateDownloader::progress, this, &Updater::onDownloadProgress);
    connect(m_downloader, &UpdateDownloader::finished, this, &Updater::onDownloadFinished);
    connect(m_downloader, &UpdateDownloader::failed, this, &Updater::fail);
    // Turning automatic checks off stops the timer, and turning them on computes a new due time.
    connect(m_automaticallyChecks, &StoredSetting::valueChanged, this, [this](const QVariant &value) {
        scheduleNextCheck();
        Q_EMIT automaticallyChecksForUpdatesChanged(value.toBool());
    });
    connect(m_automaticallyDownloads, &StoredSetting::valueChanged, this,
            [this](const QVariant &value) { Q_EMIT automaticallyDownloadsUpdatesChanged(value.toBool()); });
    // Single shot: each firing ends either in a check, whose endSession() schedules again, or in a
    // new scheduleNextCheck().
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &Updater::onScheduledCheckDue);
}

Updater::~Updater()
{
    // A check in progress ends without answers: the driver and the installer go with us.
    m_session.reset();
    m_schedule.stop();
}

void Updater::start()
{
    if (m_started)
        return;
    m_started = true;
    // Marking the first start and writing it at once lets the next run begin automatic checks.
    // m_firstStart delays them in this run by one interval.
    if (!UserDefaults::standard().boolean(key(Keys::hasStartedBefore))) {
        m_firstStart = m_configuration.clock().toUTC();
        UserDefaults::standard().set(true, key(Keys::hasStartedBefore));
        UserDefaults::standard().synchronize();
    }
    if (!m_session)
        Q_EMIT canCheckForUpdatesChanged(true);
    scheduleNextCheck();
}

void Updater::setScheduledChecksHeld(bool held)
{
    // Repeated calls with the same value change nothing.
    if (m_scheduledChecksHeld == held)
        return;
    m_scheduledChecksHeld = held;
    // Holding does not stop the timer; onScheduledCheckDue returns while held. Releasing computes
    // the due time again, and a check that is overdue runs at once.
    if (!held)
        scheduleNextCheck();
}

bool Updater::canCheckForUpdates() const
{
    return m_started && !m_session;
}

void Updater::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    // A check that the user asks for is visible from the start, so every outcome is shown.
    beginSession(true);
    // Closing the checking window ends this session; the inSession guard ignores it after the
    // session has ended.
    m_userDriver->showCheckingForUpdates(inSession([this] { endSession(); }));
    loadFeed();
}

void Updater::checkForUpdatesInBackground()
{
    if (!canCheckForUpdates())
        return;
    beginSession(false);
    loadFeed();
}

void Updater::loadFeed()
{
    m_loader->load(m_configuration.feedUrl, m_configuration.requestTimeoutMs, m_configuration.feedDeadlineMs,
                   m_configuration.maxFeedBytes);
}

void Updater::beginSession(bool userInitiated)
{
    // Ids start at 1 and grow with each session, so a callback from an earlier session never
    // matches. userInitiated also sets visible.
    m_session = Session{++m_lastSessionId, userInitiated, userInitiated, std::nullopt, QString(), false};
    Q_EMIT canCheckForUpdatesChanged(false);
}

void Updater::endSession()
{
    if (!m_session)
        return;
    // The session is moved out and cleared first, so that callbacks run by the cancels or by
    // dismiss() find no session and return.
    const Session ended = std::move(*m_session);
    m_session.reset();
    m_loader->cancel();
    m_downloader->cancel();
    // A verified package that was not handed over is not kept.
    if (!ended.packagePath.isEmpty() && !ended.handedToInstaller)
        QFile::remove(ended.packagePath);
    if (ended.visible)
        m_userDriver->dismiss();
    // Each ended check schedules the next one, counting from the time that recordCheck stored.
    scheduleNextCheck();
    Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
    Q_EMIT checkFinished();
}

std::function<void()> Updater::inSession(std::function<void()> action)
{
    // Without a session the id is 0, which no session has, so such a callback never runs.
    return [self = QPointer<Updater>(this), id = m_session ? m_session->id : 0, action = std::move(action)] {
        if (self && self->m_session && self->m_session->id == id)
            action();
    };
}

void Updater::fail(const QString &message)
{
    if (!m_session)
        return;
    // A background check reports failures only on the console and ends quietly.
    if (!m_session->visible) {
        Console::printLine(QStringLiteral("Automatic update check: ") + message);
        endSession();
        return;
    }
    m_userDriver->showError(message, inSession([this] { endSession(); }));
}

void Updater::onFeedLoaded(const QByteArray &document)
{
    if (!m_session)
        return;
    // The time is recorded before parsing, so a feed that cannot be read still waits a full
    // interval before the next automatic check.
    recordCheck();
    QString error;
    const std::optional<Appcast> appcast = Appcast::parse(document, m_configuration.feedUrl, &error);
    if (!appcast)
        return fail(QStringLiteral("The update information could not be read: %1.").arg(clause(error)));
    // Only background checks leave out the skipped version; a check the user asks for offers it
    // again.
    const std::optional<QString> skipped = m_session->userInitiated ? std::nullopt : skippedVersion();
    m_session->item = appcast->bestUpdate(m_configuration.runningVersion, skipped);
    if (!m_session->item) {
        if (!m_session->visible)
            return endSession();
        m_userDriver->showUpToDate(m_configuration.runningVersion, inSession([this] { endSession(); }));
        return;
    }
    // A background download keeps visible false, so its progress is not shown. onDownloadFinished
    // then offers the update with the "downloaded" wording.
    if (!m_session->userInitiated && automaticallyDownloadsUpdates())
        return startDownload(); // offered once it is verified
    offer();
}

void Updater::onFeedFailed(const QString &reason)
{
    if (!m_session)
        return;
    // A failed download of the feed also counts as a check for the schedule.
    recordCheck();
    fail(QStringLiteral("The update information could not be downloaded: %1.").arg(clause(reason)));
}

void Updater::offer()
{
    // From now on errors are shown, even for a check that started in the background.
    m_session->visible = true;
    const QPointer<Updater> self(this);
    const quint64 id = m_session->id;
    m_userDriver->showUpdateFound(*m_session->item, m_configuration.runningVersion, !m_session->packagePath.isEmpty(),
                                  [self, id](UpdateChoice choice) {
                                      if (self && self->m_session && self->m_session->id == id)
                                          self->onChoice(choice);
                                  });
}

void Updater::onChoice(UpdateChoice choice)
{
    switch (choice) {
    case UpdateChoice::Install:
        // Without a package the download starts. Because visible is now true, onDownloadFinished
        // installs it directly.
        if (m_session->packagePath.isEmpty())
            return startDownload();
        return install();
    case UpdateChoice::SkipThisVersion:
        // The stored version is compared by later background checks through skippedVersion().
        UserDefaults::standard().set(m_session->item->version, key(Keys::skippedUpdateVersion));
        UserDefaults::standard().synchronize();
        return endSession();
    case UpdateChoice::RemindMeLater:
        return endSession();
    }
}

void Updater::startDownload()
{
    // Nothing could be verified: fail before fetching the package at all.
    if (!SignatureVerifier(m_configuration.publicKey).hasValidKey()) {
        return fail(QStringLiteral("The update could not be verified: this copy of Korvane has no valid key to check "
                                   "updates with. Nothing was installed."));
    }
    if (m_session->visible)
        m_userDriver->showDownloadProgress(0, m_session->item->packageLength, inSession([this] { endSession(); }));
    m_downloader->download(*m_session->item, m_configuration);
}

void Updater::onDownloadProgress(qint64 received, qint64 expected)
{
    if (m_session && m_session->visible)
        m_userDriver->showDownloadProgress(received, expected, inSession([this] { endSession(); }));
}

void Updater::onDownloadFinished(const QString &packagePath)
{
    if (!m_session)
        return;
    // The path is stored first, so endSession() removes the package if the session ends before
    // installation.
    m_session->packagePath = packagePath;
    // A visible session here means the user already chose Install; otherwise this was a background
    // download.
    if (m_session->visible)
        return install(); // the user already chose Install
    offer();
}

void Updater::install()
{
    // Set before the installer is called, so endSession() leaves the package for the installer.
    m_session->handedToInstaller = true;
    m_userDriver->showInstalling(*m_session->item);
    const QPointer<Updater> self(this);
    const quint64 id = m_session->id;
    m_installer->install(m_session->packagePath, [self, id](const InstallResult &result) {
        if (self && self->m_session && self->m_session->id == id)
            self->onInstalled(result);
    });
}

void Updater::onInstalled(const InstallResult &result)
{
    // Closing the result ends the session, and the schedule starts again.
    m_userDriver->showInstallResult(*m_session->item, result, inSession([this] { endSession(); }));
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_automaticallyChecks->boolValue();
}

void Updater::setAutomaticallyChecksForUpdates(bool value)
{
    m_automaticallyChecks->setValue(value);
    UserDefaults::standard().synchronize();
}

bool Updater::automaticallyDownloadsUpdates() const
{
    return m_automaticallyDownloads->boolValue();
}

void Updater::setAutomaticallyDownloadsUpdates(bool value)
{
    m_automaticallyDownloads->setValue(value);
    UserDefaults::standard().synchronize();
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const
{
    const std::optional<QString> text = UserDefaults::standard().string(key(Keys::lastUpdateCheckTime));
    if (!text)
        return std::nullopt;
    // A stored text that does not parse counts as no check, and the next automatic check is due at
    // once.
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

std::optional<QString> Updater::skippedVersion() const
{
    std::optional<QString> version = UserDefaults::standard().string(key(Keys::skippedUpdateVersion));
    // An empty stored version counts as no skipped version.
    if (version && version->isEmpty())
        return std::nullopt;
    return version;
}

void Updater::recordCheck()
{
    const QDateTime now = m_configuration.clock().toUTC();
    UserDefaults::standard().set(now.toString(Qt::ISODateWithMs), key(Keys::lastUpdateCheckTime));
    UserDefaults::standard().synchronize();
}

std::optional<QDateTime> Updater::nextScheduledCheckDate() const
{
    // With automatic checks off or before start(), no timer is set.
    if (!m_started || !automaticallyChecksForUpdates())
        return std::nullopt;
    const QDateTime now = m_configuration.clock().toUTC();
    const std::optional<QDateTime> last = lastUpdateCheckDate();
    // Never checked, or the last check lies in the future (the clock was set back): due now.
    QDateTime due = !last || *last > now ? now : std::max(now, last->toUTC().addSecs(m_configuration.checkIntervalSeconds));
    // A first start at 12:00 moves the due time to 12:00 the next day at the earliest.
    if (m_firstStart)
        due = std::max(due, m_firstStart->addSecs(m_configuration.checkIntervalSeconds));
    return due;
}

void Updater::scheduleNextCheck()
{
    m_schedule.stop();
    const std::optional<QDateTime> due = nextScheduledCheckDate();
    if (!due)
        return;
    // Timers run at most about 24 days ahead; the due time is read again when this one fires.
    constexpr qint64 longestWaitMs = 24LL * 24 * 60 * 60 * 1000;
    // A past due time becomes 0 ms. Twenty-four days, 2,073,600,000 ms, still fits in int, so a
    // due time 30 days ahead waits 24 days first.
    const qint64 waitMs = std::clamp<qint64>(m_configuration.clock().msecsTo(*due), 0, longestWaitMs);
    m_schedule.start(static_cast<int>(waitMs));
}

void Updater::onScheduledCheckDue()
{
    if (m_session)
        return; // endSession() schedules again
    if (m_scheduledChecksHeld)
        return; // setScheduledChecksHeld(false) schedules again
    // The due time is read again, because the settings, the last check time or the 24-day cap may
    // have changed it since the timer started.
    const std::optional<QDateTime> due = nextScheduledCheckDate();
    if (!due)
        return;
    // A due time still in the future, as after a capped wait, only sets the timer again.
    if (*due > m_configuration.clock().toUTC())
        return scheduleNextCheck();
    checkForUpdatesInBackground();
}
