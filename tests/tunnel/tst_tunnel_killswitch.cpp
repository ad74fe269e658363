#include "core/controllers/KorvaneController.h"
#include "core/controllers/LoginController.h"
#include "core/network/BundleSettings.h"
#include "core/network/ServiceAddresses.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/vpn/NetworkManagerKillSwitchBlock.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "support/EraseStoredAccount.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"
#include "tunnel/TunnelTestSupport.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TunnelTestSupport;

// The kill switch, on-demand connection, local-network exclusion and NetworkManager restarts
// against the real NetworkManager and a strongSwan responder (tests/tunnel/tunnel-env.sh). The
// responder is reached through the client's gateway and given by name, as the service gives
// its servers; an "internet" host beside it answers only outside the tunnel, and a "LAN" (IPv4
// and IPv6) sits on the link. The stand-in service sits beyond the gateway too, reached by
// name, so that the block stops it unless it is excepted. The slots build on each other.
class TestTunnelKillSwitch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    std::unique_ptr<KorvaneController> m_main;
    QList<NEVPNStatus> m_statuses;
    bool m_stepFailed = false;

    static QString profilePath() { return connectionPath(NetworkManagerProfile::uuid()); }
    static QString blockPath() { return connectionPath(NetworkManagerKillSwitchBlock::uuid()); }
    static QString internetHost() { return env("KORVANE_TUNNEL_INTERNET_HOST"); }
    static QString lanHost() { return env("KORVANE_TUNNEL_LAN_HOST"); }
    static QString lan6Host() { return env("KORVANE_TUNNEL_LAN6_HOST"); }
    // Whether a TCP connection to the stand-in service (at its address) is accepted in time.
    static bool serviceAnswers()
    {
        QTcpSocket socket;
        socket.connectToHost(env("KORVANE_TUNNEL_SERVICE_ADDRESS"), quint16(env("KORVANE_TUNNEL_STANDIN_PORT").toUInt()));
        return socket.waitForConnected(2000);
    }
    // The device `ip route get` picks for `address`.
    static QString routeDevice(const QString &address)
    {
        const QStringList words = run(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("get"), address})
                                      .value_or(QString())
                                      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return words.value(words.indexOf(QStringLiteral("dev")) + 1);
    }
    static bool blockDeviceUp()
    {
        return run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("show"), env("KORVANE_TUNNEL_BLOCK_INTERFACE")}).has_value();
    }

    // The PID of the process named `name` in this (the client side's own) PID namespace, or 0.
    static qint64 pidOf(const QString &name)
    {
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
                return pid;
        }
        return 0;
    }


    static QString serverName() { return env("KORVANE_TUNNEL_SERVER_NAME"); }
    static bool serverNameResolves()
    {
        return run(QStringLiteral("getent"), {QStringLiteral("hosts"), serverName()}, 5000).has_value();
    }
    static bool setServerNameResolvable(bool resolvable)
    {
        return tunnelEnv({QStringLiteral("server-name"), resolvable ? QStringLiteral("resolvable") : QStringLiteral("unresolvable")})
            && serverNameResolves() == resolvable;
    }
    // The stand-in service's name, in the hosts file or not (as while the block sends DNS nowhere).
    static bool setServiceNameResolvable(bool resolvable)
    {
        return tunnelEnv({QStringLiteral("service-name"), resolvable ? QStringLiteral("resolvable") : QStringLiteral("unresolvable")})
            && run(QStringLiteral("getent"), {QStringLiteral("hosts"), env("KORVANE_TUNNEL_SERVICE_NAME")}, 5000).has_value() == resolvable;
    }

    // With the responder stopped the tunnel is down and the block stands: the internet host is
    // blocked, the LAN (IPv4 and IPv6) answers only when local networks are excluded, and the
    // service answers through the block's exception.
    void checkOutage(bool lanReachable)
    {
        m_statuses.clear();
        QVERIFY(tunnelEnv({QStringLiteral("responder"), QStringLiteral("stop")}));
        QTRY_VERIFY_WITH_TIMEOUT(m_statuses.contains(NEVPNStatus::reasserting), 20000);
        QVERIFY(blockDeviceUp());
        QVERIFY(!ping(2, 1, internetHost()));
        QCOMPARE(ping(2, 1, lanHost()), lanReachable);
        QCOMPARE(ping(2, 1, lan6Host()), lanReachable);
        QCOMPARE(routeDevice(lanHost()) == env("KORVANE_TUNNEL_BLOCK_INTERFACE"), !lanReachable);
        QVERIFY(serviceAnswers());
        QCOMPARE(routeDevice(internetHost()), env("KORVANE_TUNNEL_BLOCK_INTERFACE"));
        QVERIFY(m_main->connected() != NEVPNStatus::connected);
    }

    // Presses Connect (or, while the tunnel is up or on its way, the disconnect it becomes) and
    // waits for `status`.
    bool press(NEVPNStatus status, int timeoutMs = 20000)
    {
        m_statuses.clear();
        m_main->doConnect();
        return QTest::qWaitFor([&] { return m_main->connected() == status; }, timeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (env("KORVANE_TUNNEL_ENV").isEmpty() || env("KORVANE_TUNNEL_STANDIN_URL").isEmpty())
            QSKIP("runs only inside tests/tunnel/tunnel-env.sh run --with-standin");
        QVERIFY(loadStandinBundle(m_dir));
        eraseStoredAccount();
        Preferences::setKillSwitch(true);
        Preferences::setExcludeLocalNetworks(true);
    }

    void init()
    {
        if (m_stepFailed)
            QSKIP("an earlier step failed");
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_stepFailed = true;
    }

    void cleanupTestCase()
    {
        if (!env("KORVANE_TUNNEL_ENV").isEmpty()) {
            tunnelEnv({QStringLiteral("responder"), QStringLiteral("start")});
            tunnelEnv({QStringLiteral("server-name"), QStringLiteral("resolvable")});
            tunnelEnv({QStringLiteral("service-name"), QStringLiteral("resolvable")});
        }
        if (m_main) {
            int removed = 0;
            VPNHelper::shared().removeVPNProfile([&](std::optional<Error>) { ++removed; });
            QTest::qWaitFor([&] { return removed > 0; }, 10000);
        }
        m_main.reset();
        eraseStoredAccount();
    }

    void connectingWithTheKillSwitchRaisesTheBlockInMemory()
    {
        // Outside any tunnel the internet host answers; the server is given by name.
        QVERIFY(ping(1, 2, internetHost()));
        QVERIFY(serverNameResolves());

        LoginController login;
        QSignalSpy loginResults(&login, &LoginController::loginResultChanged);
        login.loginPressed(QStringLiteral("demo@korvane.io"), QStringLiteral("korvane-demo"));
        QVERIFY(loginResults.wait(10000));
        QCOMPARE(login.loginResult(), Status::logInTrue);
        m_main = std::make_unique<KorvaneController>();
        connect(m_main.get(), &KorvaneController::connectedChanged, this, [this](NEVPNStatus s) { m_statuses.append(s); });
        m_main->viewDidLoad();
        QTRY_COMPARE_WITH_TIMEOUT(m_main->connected(), NEVPNStatus::disconnected, 10000);
        m_main->loadRegions();
        QTRY_VERIFY_WITH_TIMEOUT(m_main->regionById(responderRegion).has_value(), 10000);
        m_main->didSelectRegion(responderRegion);
        QTRY_COMPARE_WITH_TIMEOUT(m_main->connected(), NEVPNStatus::connected, 20000);

        QTRY_VERIFY_WITH_TIMEOUT(!blockPath().isEmpty() && blockDeviceUp(), 10000);
        // Kept in memory only (under /run), so a reboot lifts it.
        const QString file = connectionFile(blockPath());
        QVERIFY2(file.startsWith(QStringLiteral("/run/")), qPrintable(file));
        QVERIFY(ping(2, 2));
        // The tunnel carries what the block would drop; the internet host answers only outside it.
        QVERIFY(!ping(1, 1, internetHost()));
    }

    void theProfileBelongsToTheUserAndCarriesTheLocalIdentity()
    {
        const QString path = profilePath();
        const QString user = QString::fromUtf8(*NetworkManagerProfile::userName());
        QVERIFY2(settingsText(path).contains(QStringLiteral("'permissions': <['user:%1:']>").arg(user)), qPrintable(settingsText(path)));
        QCOMPARE(settingStrings(path, "vpn", "data").value(QStringLiteral("local-identity")), Preferences::keychainGroupName());
        const auto sas = responderSAs();
        QVERIFY(sas && !sas->isEmpty());
        QCOMPARE(sas->first().fields.value(QStringLiteral("remote-id")), Preferences::keychainGroupName());
        QCOMPARE(sas->first().fields.value(QStringLiteral("remote-eap-id")), env("KORVANE_TUNNEL_EAP_USER"));
    }

    void withLocalNetworksExcludedTheLanAnswersDirectly()
    {
        const qint64 before = responderPacketsIn();
        QVERIFY(before >= 0);
        QVERIFY(ping(3, 1, lanHost()));
        QCOMPARE(responderPacketsIn(), before);
        QVERIFY(ping(2, 2));
        QVERIFY(responderPacketsIn() >= before + 2);
    }

    void aTunnelEndedByTheResponderIsReestablished()
    {
        // strongSwan's client makes a new IKE SA by itself; NetworkManager sees no end.
        QVERIFY(tunnelEnv({QStringLiteral("swanctl"), QStringLiteral("--terminate"), QStringLiteral("--ike"), QStringLiteral("korvane"),
                           QStringLiteral("--force"), QStringLiteral("--timeout"), QStringLiteral("5")}));
        QTRY_VERIFY_WITH_TIMEOUT(ping(1, 1), 15000);
        QCOMPARE(m_main->connected(), NEVPNStatus::connected);
    }

    void aTunnelKilledFromOutsideComesBackByItselfWithoutResolvingTheServer()
    {
        // From here the server's name resolves nowhere, as while the block sends DNS nowhere.
        QVERIFY(setServerNameResolvable(false));
        // The VPN service itself is killed: NetworkManager ends the connection, and the
        // application (on-demand, kill switch on) starts it again, at the address the name
        // resolved to when the profile was saved.
        const qint64 charon = pidOf(QStringLiteral("charon-nm"));
        QVERIFY(charon > 0);
        m_statuses.clear();
        QVERIFY(run(QStringLiteral("kill"), {QStringLiteral("-KILL"), QString::number(charon)}).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(m_statuses.contains(NEVPNStatus::reasserting), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_main->connected(), NEVPNStatus::connected, 20000);
        QVERIFY(!m_statuses.contains(NEVPNStatus::disconnected));
        QVERIFY(pidOf(QStringLiteral("charon-nm")) != charon);
        QVERIFY(ping(2, 2));
    }

    void duringAnOutageTheExcludedLanAndTheServiceAnswerAndNothingElse()
    {
        checkOutage(true);
    }

    void theUsersDisconnectLiftsTheBlock()
    {
        // (The disconnect saves the profile while the name still resolves nowhere: the
        // address found before is kept.)
        QVERIFY(press(NEVPNStatus::disconnected));
        QTRY_VERIFY_WITH_TIMEOUT(blockPath().isEmpty() && !blockDeviceUp(), 10000);
        QVERIFY(ping(2, 2, internetHost()));
        QTest::qWait(2000); // nothing brings the tunnel back
        QCOMPARE(m_main->connected(), NEVPNStatus::disconnected);
        QCOMPARE(settingStrings(profilePath(), "vpn", "data").value(QStringLiteral("address")), env("KORVANE_TUNNEL_SERVER"));
        QVERIFY(tunnelEnv({QStringLiteral("responder"), QStringLiteral("start")}));
    }

    void theServiceIsFoundWhileTheNetworkIsOpen()
    {
        // The service under its other name, which Qt has not looked up in this process (its
        // own cache would hide for a minute that a name stopped resolving). With no block up,
        // its address is found and kept; from here on its name resolves nowhere.
        QVERIFY(blockPath().isEmpty());
        QVERIFY(loadStandinBundle(m_dir, QStringLiteral("http://%1:%2").arg(env("KORVANE_TUNNEL_SERVICE_ALIAS"), env("KORVANE_TUNNEL_STANDIN_PORT"))));
        ServiceAddresses::shared().refresh();
        QTRY_COMPARE(ServiceAddresses::addresses(), QList{QHostAddress(env("KORVANE_TUNNEL_SERVICE_ADDRESS"))});
        QVERIFY(setServiceNameResolvable(false));
    }

    void aServerNameThatNeverResolvedFailsTheConnectAndStillBlocks()
    {
        // No address was ever found for the name: the connect fails with one line, the tunnel
        // stays down, and with the kill switch on everything is blocked rather than leaked.
        int removed = 0;
        VPNHelper::shared().removeVPNProfile([&](std::optional<Error>) { ++removed; });
        QTRY_COMPARE_WITH_TIMEOUT(removed, 1, 10000);
        QVERIFY(profilePath().isEmpty());
        const QString line = QStringLiteral("Error starting VPN Tunnel: The VPN server %1 could not be resolved: ").arg(serverName());
        QStringList printed;
        {
            StdoutCapture output; // (it also holds QtTest's own output: checked after it ends)
            m_main->doConnect();
            QTest::qWaitFor([&] { return output.text().contains(line); }, 15000);
            printed = output.lines();
        }
        QVERIFY2(printed.join(QLatin1Char('\n')).contains(line), qPrintable(printed.join(QLatin1Char('\n'))));
        QTRY_VERIFY_WITH_TIMEOUT(!blockPath().isEmpty() && blockDeviceUp(), 10000);
        QCOMPARE(m_main->connected(), NEVPNStatus::disconnected);
        QVERIFY(!ping(2, 1, internetHost()));
        QVERIFY(!ping(1, 1, env("KORVANE_TUNNEL_SERVER")));
        QVERIFY(setServerNameResolvable(true));
    }

    void aConnectBehindTheBlockReachesTheServiceAndSucceeds()
    {
        // The block the failed connect left stands. Behind it the service's name resolves
        // nowhere, as DNS goes nowhere; its address is excepted, like the VPN server's. The
        // internet host beside it stays blocked.
        const QString block = blockPath();
        QVERIFY(!block.isEmpty() && blockDeviceUp());
        QVERIFY(serviceAnswers());
        QVERIFY(!ping(2, 1, internetHost()));
        // Connect fetches the credentials from the service and brings the tunnel up, with
        // nothing lifted by hand.
        bool connected = false;
        QStringList printed;
        {
            StdoutCapture output; // (it also holds QtTest's own output: checked after it ends)
            connected = press(NEVPNStatus::connected);
            printed = output.lines();
        }
        QVERIFY2(connected, qPrintable(printed.join(QLatin1Char('\n'))));
        QCOMPARE(blockPath(), block);
        QVERIFY(ping(2, 2));
        QVERIFY(!ping(1, 1, internetHost()));
        QVERIFY(setServiceNameResolvable(true));
    }

    void withLocalNetworksIncludedNothingReachesTheLanOutsideTheTunnel()
    {
        Preferences::setExcludeLocalNetworks(false);
        QVERIFY(press(NEVPNStatus::disconnected));
        QVERIFY(press(NEVPNStatus::connected));
        QTRY_VERIFY_WITH_TIMEOUT(!blockPath().isEmpty() && blockDeviceUp(), 10000);
        // The tunnel carries IPv4 only: the IPv6 LAN is blocked while it is up.
        QVERIFY(!ping(2, 1, lan6Host()));
        checkOutage(false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(press(NEVPNStatus::disconnected));
        QVERIFY(tunnelEnv({QStringLiteral("responder"), QStringLiteral("start")}));
        QTRY_VERIFY_WITH_TIMEOUT(blockPath().isEmpty(), 10000);
        QVERIFY(ping(2, 2, lanHost()));
    }

    void withLocalNetworksIncludedLanTrafficEntersTheTunnel()
    {
        Preferences::setExcludeLocalNetworks(false);
        Preferences::setKillSwitch(false);
        // (Connecting with the kill switch off also lifts the block the last step left.)
        QVERIFY(press(NEVPNStatus::connected));
        QVERIFY(!settingStrings(profilePath(), "vpn", "data").contains(QStringLiteral("remote-ts")));
        QTRY_VERIFY_WITH_TIMEOUT(blockPath().isEmpty(), 10000);
        const qint64 before = responderPacketsIn();
        QVERIFY(before >= 0);
        QVERIFY(ping(3, 2, lanHost()));
        QVERIFY2(responderPacketsIn() >= before + 3, qPrintable(QString::number(responderPacketsIn() - before)));
    }

    void afterNetworkManagerRestartsTheStatusIsRealAndConnectWorksAtOnce()
    {
        QCOMPARE(m_main->connected(), NEVPNStatus::connected);
        QVERIFY(tunnelEnv({QStringLiteral("restart-networkmanager")}));
        // NetworkManager forgot the tunnel: the status says so.
        QTRY_COMPARE_WITH_TIMEOUT(m_main->connected(), NEVPNStatus::disconnected, 15000);
        QCOMPARE(VPNHelper::shared().currentStatus(), NEVPNStatus::disconnected);

        StdoutCapture output;
        QVERIFY2(press(NEVPNStatus::connected), qPrintable(output.lines().join(QLatin1Char('\n'))));
        QVERIFY2(!m_statuses.contains(NEVPNStatus::disconnected), qPrintable(output.lines().join(QLatin1Char('\n'))));
        QVERIFY(ping(2, 2));
        QVERIFY(press(NEVPNStatus::disconnected));
    }
};

QTEST_GUILESS_MAIN(TestTunnelKillSwitch)
#include "tst_tunnel_killswitch.moc"
