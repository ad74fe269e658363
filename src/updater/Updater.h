#pragma once

#include "updater/AppcastItem.h"
#include "updater/UpdaterConfiguration.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class AppcastLoader;
class PackageInstaller;
class QNetworkAccessManager;
class StoredSetting;
class UpdateDownloader;
class UserDriver;
enum class UpdateChoice;
struct InstallResult;

// The application's updater. A check reads the update feed and, through the user driver,
// says "up to date", offers a newer version (Install, Skip This Version, Remind Me Later) or
// reports an error; Install downloads and verifies the package and hands it to the package
// installer. While started and "automatically check" is on, a background check runs at most
// once per interval (a day); it shows nothing unless it finds a version newer than the running
// one and than a skipped one, and with "automatically download" on it first downloads and
// verifies that version in the background. One check (with its download and installation) runs
// at a time; canCheckForUpdates is false while it runs and before start().
//
// The two settings, the time of the last check and the skipped version live in the user
// defaults (keys in Keys), so they last across runs. Everything runs on the thread that owns
// the updater; nothing waits on the network or the installer.
//
// The very first start of the updater (on this user's account) runs no automatic check: the
// application shows itself first, as desktop applications do. Automatic checks begin with the
// second start (or one interval after the first, in a run that lasts that long); checks the
// user asks for work at any time.
class Updater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates WRITE
                   setAutomaticallyDownloadsUpdates NOTIFY automaticallyDownloadsUpdatesChanged)
public:
    // The user-defaults keys, each declared once here with its default in Updater.cpp.
    struct Keys {
        Keys() = delete;
        static constexpr QLatin1StringView automaticallyChecksForUpdates{"AutomaticallyChecksForUpdates"}; // default true
        static constexpr QLatin1StringView automaticallyDownloadsUpdates{"AutomaticallyDownloadsUpdates"}; // default false
        static constexpr QLatin1StringView lastUpdateCheckTime{"LastUpdateCheckTime"}; // ISO 8601, UTC
        static constexpr QLatin1StringView skippedUpdateVersion{"SkippedUpdateVersion"};
        static constexpr QLatin1StringView hasStartedBefore{"UpdaterHasStartedBefore"}; // true from the first start()
    };

    Updater(UpdaterConfiguration configuration, std::unique_ptr<UserDriver> userDriver,
            std::unique_ptr<PackageInstaller> installer, QObject *parent = nullptr);
    ~Updater() override;

    // Starts the updater: checks become possible and automatic checks are scheduled (one that
    // is due runs at once; none on the very first start). A second call does nothing.
    void start();
    bool isStarted() const { return m_started; }

    // While held, an automatic check that falls due waits (the application holds them until
    // its first window is drawn); on release, one that is due runs at once. Checks the user
    // asks for are never held.
    void setScheduledChecksHeld(bool held);
    bool scheduledChecksHeld() const { return m_scheduledChecksHeld; }

    // A check the user asked for: every outcome is shown through the user driver, and a
    // skipped version is offered again. Does nothing while canCheckForUpdates is false.
    void checkForUpdates();
    // A check as the schedule runs it: shows nothing unless an update is found. Does nothing
    // while canCheckForUpdates is false.
    void checkForUpdatesInBackground();

    // False before start() and while a check, its download or its installation runs (including
    // while its dialog waits for the user). Announced by canCheckForUpdatesChanged on each change.
    bool canCheckForUpdates() const;

    // The settings, read from and written to the user defaults. Each write is announced (by
    // the changed signal) even when the value is unchanged, also when another holder of the
    // key wrote it.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool value);

    // When the feed was last read (successfully or not); no value before the first check.
    std::optional<QDateTime> lastUpdateCheckDate() const;
    // When the next automatic check is due; no value when none is scheduled (not started,
    // or automatic checks are off). On the very first start, one interval after it at the earliest.
    std::optional<QDateTime> nextScheduledCheckDate() const;
    // The version the user chose to skip; no value when none.
    std::optional<QString> skippedVersion() const;

    const UpdaterConfiguration &configuration() const { return m_configuration; }
    UserDriver &userDriver() const { return *m_userDriver; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool value);
    void automaticallyDownloadsUpdatesChanged(bool value);
    // A check ended (whatever its outcome) and the next one may start.
    void checkFinished();

private:
    struct Session {
        quint64 id = 0;
        bool userInitiated = false;
        bool visible = false; // the user has seen this check: its errors are shown too
        std::optional<AppcastItem> item;
        QString packagePath; // the verified package, once downloaded
        bool handedToInstaller = false;
    };

    void beginSession(bool userInitiated);
    void loadFeed();
    void endSession();
    // A callback for the user driver or the installer that runs `action` only while the
    // current check is still the one it was made for.
    std::function<void()> inSession(std::function<void()> action);
    void fail(const QString &message);

    void onFeedLoaded(const QByteArray &document);
    void onFeedFailed(const QString &reason);
    void offer();
    void onChoice(UpdateChoice choice);
    void startDownload();
    void onDownloadProgress(qint64 received, qint64 expected);
    void onDownloadFinished(const QString &packagePath);
    void install();
    void onInstalled(const InstallResult &result);

    void recordCheck();
    void scheduleNextCheck();
    void onScheduledCheckDue();

    UpdaterConfiguration m_configuration;
    std::unique_ptr<UserDriver> m_userDriver;
    std::unique_ptr<PackageInstaller> m_installer;
    QNetworkAccessManager *m_network;
    AppcastLoader *m_loader;
    UpdateDownloader *m_downloader;
    StoredSetting *m_automaticallyChecks;
    StoredSetting *m_automaticallyDownloads;
    QTimer m_schedule;
    bool m_started = false;
    std::optional<QDateTime> m_firstStart; // when this run is the updater's very first
    bool m_scheduledChecksHeld = false;
    std::optional<Session> m_session;
    quint64 m_lastSessionId = 0;
};
