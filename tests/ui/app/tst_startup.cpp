#include "core/network/BundleSettings.h"
#include "core/vpn/VPNHelper.h"
#include "crash/CrashReporter.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/settings/UserDefaults.h"
#include "platform/vpn/NetworkManagerKillSwitchBlock.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/NetworkManagerVPNManager.h"
#include "support/NetworkManagerMock.h"
#include "support/ScopedUserDefaults.h"
#include "ui/ContentView.h"
#include "ui/KorvaneApp.h"
#include "ui/LoginView.h"
#include "updater/Updater.h"
#include "vpn/VPNTestProfiles.h"
#include "vpn/VPNTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {
// The application's name on the session bus: its reverse-DNS identifier, as in its desktop entry.
constexpr const char *busName = "io.korvane.Korvane";

// The fatal-signal handler in place now.
void *segvHandler()
{
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return reinterpret_cast<void *>(current.sa_sigaction);
}

bool busNameIsOurs()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(QString::fromLatin1(busName));
    return owner.isValid() && owner.value() == bus.baseService();
}

// The content window's action whose text is `text`, or null.
QAction *menuAction(QWidget *window, const QString &text)
{
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The stored connection with `uuid` (our profile's, the block's), or empty.
QString connectionWithUuid(const QString &uuid)
{
    for (const QString &path : NetworkManagerMock::connections()) {
        if (NetworkManagerMock::settingText(path, QStringLiteral("connection"), QStringLiteral("uuid")) == uuid)
            return path;
    }
    return {};
}

bool isActive(const QString &connectionPath)
{
    for (const QString &active : NetworkManagerMock::activeConnections()) {
        if (!connectionPath.isEmpty() && NetworkManagerMock::activeConnectionOf(active) == connectionPath)
            return true;
    }
    return false;
}

// Watches the application object's tree while KorvaneApp::main() runs: what held when each
// object joined it, and runs `onShown` once the content window is shown.
class StartupWatch : public QObject
{
public:
    struct Joined {
        QObject *child;
        bool updaterStarted;
        bool instanceClaimed;
    };

    explicit StartupWatch(std::function<void(QMainWindow *)> onShown) : m_onShown(std::move(onShown))
    {
        qApp->installEventFilter(this);
    }
    ~StartupWatch() override { qApp->removeEventFilter(this); }

    QList<Joined> joined;
    // When the content window was first shown: the crash reporter then, and the handler of
    // fatal signals then.
    bool shown = false;
    CrashReporter *reporterAtShow = nullptr;
    void *segvHandlerAtShow = nullptr;
    // Whether its "Check for Updates…" command was enabled then (the updater had started).
    bool updateCommandEnabledAtShow = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::ChildAdded) {
            // The child is only being made: it is not looked at here.
            auto *updater = qApp->findChild<Updater *>();
            joined.append({static_cast<QChildEvent *>(event)->child(), updater && updater->isStarted(), busNameIsOurs()});
        }
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("contentWindow") && !shown) {
            shown = true;
            reporterAtShow = CrashReporter::instance();
            segvHandlerAtShow = segvHandler();
            auto *window = static_cast<QMainWindow *>(watched);
            QAction *check = menuAction(window, QStringLiteral("Check for Updates\u2026"));
            updateCommandEnabledAtShow = check && check->isEnabled();
            QTimer::singleShot(0, qApp, [onShown = std::exchange(m_onShown, {}), window] { onShown(window); });
        }
        return false;
    }

private:
    std::function<void(QMainWindow *)> m_onShown;
};
} // namespace

// The application as its entry starts it (KorvaneApp::main(), which runs the event loop until
// the application quits), against the test session's bus and NetworkManager's D-Bus API
// (dbusmock). The first slot must run first: crash reporting is configured once per process.
class TstStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    QByteArray m_reference;

    // Runs the application's entry; quits it after `limitMs` should the test not have.
    static int runMain(int limitMs = 30000)
    {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, qApp, [] {
            qWarning("the application was quit by the test's time limit");
            QApplication::quit();
        });
        limit.start(limitMs);
        return KorvaneApp::main();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every service address on a closed loopback port; crash reporting on.
        const QString bundle = m_dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nServerPath=http://127.0.0.1:1/api/\nWebHost=http://127.0.0.1:1\n"
                   "[Updater]\nFeedURL=http://127.0.0.1:1/appcast.xml\n"
                   "[CrashReporting]\nEnabled=true\nEndpoint=http://127.0.0.1:1/crash-reports\n");
        file.close();
        QVERIFY(BundleSettings::load(bundle));
        UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
        // No account is stored: the application opens on the log-in screen and stays there.
        m_reference = VPNTestSupport::installKeychainWithVpnPassword();
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init()
    {
        NetworkManagerMock::reset();
        NEVPNManager::installShared(std::make_unique<NetworkManagerVPNManager>());
        KillSwitchBlock::installShared(nullptr);
        VPNHelper::shared().setManager(nullptr);
    }

    void cleanupTestCase()
    {
        VPNHelper::shared().setManager(nullptr);
        NEVPNManager::installShared(nullptr);
        KillSwitchBlock::installShared(nullptr);
        NetworkManagerMock::reset();
        KeychainBackend::install(nullptr);
    }

    void startUpClaimsTheInstanceStartsTheUpdaterConfiguresCrashReportingThenShowsTheWindow()
    {
        QVERIFY(!CrashReporter::instance());
        void *const testHandler = segvHandler();
        bool windowMaximisable = true;
        bool laterWindowMaximisable = true;
        StartupWatch watch([&](QMainWindow *window) {
            windowMaximisable = window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
            // A window opened later can no more be maximised than the first.
            QDialog later(window);
            later.setWindowFlag(Qt::WindowMaximizeButtonHint, true);
            later.show();
            laterWindowMaximisable = !QTest::qWaitFor([&] { return !later.windowFlags().testFlag(Qt::WindowMaximizeButtonHint); }, 2000);
            QApplication::quit();
        });
        QCOMPARE(runMain(), 0);

        QVERIFY(watch.shown);
        // The application's name on the bus was this process's before anything joined the tree.
        QVERIFY(!watch.joined.isEmpty());
        QVERIFY(watch.joined.constFirst().instanceClaimed);
        // Crash reporting was configured after the updater had been made and started...
        CrashReporter *reporter = CrashReporter::instance();
        QVERIFY(reporter);
        const auto configured = std::find_if(watch.joined.cbegin(), watch.joined.cend(),
                                             [&](const StartupWatch::Joined &j) { return j.child == reporter; });
        QVERIFY(configured != watch.joined.cend());
        QVERIFY(configured->updaterStarted);
        QVERIFY(configured->instanceClaimed);
        // ...and before the content window was shown, whose update command was enabled.
        QCOMPARE(watch.reporterAtShow, reporter);
        QVERIFY(watch.segvHandlerAtShow != testHandler);
        QVERIFY(watch.updateCommandEnabledAtShow);
        // The application guards its windows against zooming by itself.
        QVERIFY(!windowMaximisable);
        QVERIFY(!laterWindowMaximisable);
        // The claim ends with the application.
        QVERIFY(!busNameIsOurs());
    }

    void anOnDemandTunnelIsBroughtBackWhenTheApplicationOpensOnTheLogInScreen()
    {
        // An earlier run connected with the kill switch on and ended without disconnecting;
        // its tunnel went down while no application ran, and its block stayed up.
        {
            NetworkManagerVPNManager earlier;
            auto protocol = VPNTestProfiles::applicationProtocol(m_reference);
            protocol.serverAddress = protocol.remoteIdentifier = QStringLiteral("198.18.0.10");
            protocol.excludeLocalNetworks = false;
            VPNTestProfiles::fill(earlier, protocol);
            bool saved = false;
            earlier.saveToPreferences([&](std::optional<Error> error) { saved = !error; });
            QTRY_VERIFY(saved);
            NetworkManagerKillSwitchBlock block;
            block.raise({{QHostAddress(QStringLiteral("198.18.0.10"))}, {}, false});
            QTRY_VERIFY(isActive(connectionWithUuid(NetworkManagerKillSwitchBlock::uuid())));
        }
        const QString profile = connectionWithUuid(NetworkManagerProfile::uuid());
        QVERIFY(!profile.isEmpty());
        QVERIFY(!isActive(profile));

        // With the block up nothing but the tunnel (and the service) can be reached: the
        // application brings the tunnel back by itself, while the log-in screen shows.
        bool onLogInScreen = false;
        bool resumed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!isActive(profile))
                return;
            poll.stop();
            resumed = true;
            auto *app = qApp->findChild<KorvaneApp *>();
            onLogInScreen = app && app->contentView() && qobject_cast<LoginView *>(app->contentView()->screen());
            QApplication::quit();
        });
        StartupWatch watch([&](QMainWindow *) { poll.start(50); });
        QCOMPARE(runMain(15000), 0);

        QVERIFY(resumed);
        QVERIFY(onLogInScreen);
        QVERIFY(isActive(connectionWithUuid(NetworkManagerKillSwitchBlock::uuid())));
    }

    void aSecondLaunchBringsTheRunningWindowToTheFrontAndEnds()
    {
        const QString binary = qEnvironmentVariable("KORVANE_BINARY_DIR") + QStringLiteral("/src/ui/korvane");
        QVERIFY2(QFile::exists(binary), qPrintable(binary));
        qunsetenv("XDG_ACTIVATION_TOKEN");

        QProcess second;
        int secondExit = -1;
        QString secondOutput;
        bool activeAfterwards = false;
        bool minimisedAfterwards = true;
        bool otherWasActive = false;
        QWidget other;
        StartupWatch watch([&](QMainWindow *window) {
            // The user put the window away and works elsewhere.
            window->showMinimized();
            other.show();
            other.activateWindow();
            otherWasActive = QTest::qWaitForWindowActive(&other);

            // A launch from the desktop, with the token the launcher gave it.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("launcher-token-7"));
            second.setProcessEnvironment(environment);
            connect(&second, &QProcess::finished, qApp, [&, window](int code) {
                secondExit = code;
                secondOutput = QString::fromUtf8(second.readAllStandardOutput());
                QTimer::singleShot(200, qApp, [&, window] {
                    activeAfterwards = window->isActiveWindow();
                    minimisedAfterwards = window->isMinimized();
                    QApplication::quit();
                });
            });
            second.start(binary, {});
        });
        QCOMPARE(runMain(), 0);
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished();
            QFAIL("the second launch did not end");
        }

        QVERIFY(otherWasActive);
        QCOMPARE(secondExit, 0);
        QVERIFY2(secondOutput.contains(QStringLiteral("Korvane is already running: its window is brought to the front.")),
                 qPrintable(secondOutput));
        QVERIFY(activeAfterwards);
        QVERIFY(!minimisedAfterwards);
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("launcher-token-7"));
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }

    // A copy of the binary without the modules beside it: it says which could not be loaded,
    // opens on the log-in screen all the same and keeps running.
    void aLaunchWithoutItsModulesNamesThemAndKeepsRunning()
    {
        const QString built = qEnvironmentVariable("KORVANE_BINARY_DIR") + QStringLiteral("/src/ui/korvane");
        QTemporaryDir alone;
        const QString binary = alone.filePath(QStringLiteral("korvane"));
        QVERIFY(QFile::copy(built, binary));
        QVERIFY(QDir(alone.path()).mkdir(QStringLiteral("runtime")));
        QFile::setPermissions(alone.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                            | QFileDevice::ExeOwner);

        // No session bus (its name may be another test's copy's) and no keyring: its own lock.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), alone.filePath(QStringLiteral("runtime")));
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(binary, {});
        QVERIFY(copy.waitForStarted());
        QString output;
        const auto said = [&](const QString &text) {
            output += QString::fromUtf8(copy.readAll());
            return output.contains(text);
        };
        const QString missing = QStringLiteral(": cannot open shared object file");
        QTRY_VERIFY2_WITH_TIMEOUT(said(QStringLiteral("The keychain module could not be loaded: ")) && said(missing),
                                  qPrintable(output), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(said(QStringLiteral("The vpn module could not be loaded: ")), qPrintable(output), 20000);
        // The log-in screen's controller was made.
        QVERIFY2(said(QStringLiteral("LoginController init")), qPrintable(output));
        QTest::qWait(500);
        QCOMPARE(copy.state(), QProcess::Running);
        copy.terminate();
        QVERIFY(copy.waitForFinished(10000));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
