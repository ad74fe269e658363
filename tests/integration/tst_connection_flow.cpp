#include "core/controllers/KorvaneController.h"
#include "core/controllers/LoginController.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/settings/UserDefaults.h"
#include "platform/vpn/NEVPNManager.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "support/EraseStoredAccount.h"
#include "support/FakeHostResolver.h"
#include "support/NetworkManagerMock.h"
#include "support/ScopedUserDefaults.h"
#include "support/StandinProcess.h"
#include "support/StdoutCapture.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(NEVPNStatus)

// The whole connection flow driven by calls, against the stand-in service, the real keyring
// of the test session bus and NetworkManager's D-Bus API (served by dbusmock).
class TestConnectionFlow : public QObject
{
    Q_OBJECT

    StandinProcess m_standin;
    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    // The stand-in's server names resolve nowhere here: the test gives them addresses.
    FakeHostResolver *m_resolver = nullptr;


private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<NEVPNStatus>();
        QVERIFY2(m_standin.isRunning(), qPrintable(m_standin.errorString()));
        const QString bundle = m_dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nServerPath=" + m_standin.baseUrl().toUtf8() + "\n");
        file.close();
        QVERIFY(BundleSettings::load(bundle));
        NetworkManagerMock::reset();
        eraseStoredAccount();
        m_resolver = FakeHostResolver::install();
    }

    void cleanupTestCase()
    {
        eraseStoredAccount();
        NetworkManagerMock::reset();
        HostResolver::installShared(nullptr);
    }

    void logInChooseConnectDisconnectAndLoseTheSession()
    {
        // Log in with the demo account: the token and credentials land in the keyring.
        LoginController login;
        QSignalSpy loginResults(&login, &LoginController::loginResultChanged);
        login.loginPressed(QStringLiteral("demo@korvane.io"), QStringLiteral("korvane-demo"));
        QVERIFY(loginResults.wait(10000));
        QCOMPARE(login.loginResult(), Status::logInTrue);
        QVERIFY(!Preferences::token().value_or(QString()).isEmpty());
        QCOMPARE(Preferences::email(), std::optional<QString>(QStringLiteral("demo@korvane.io")));

        // The main screen appears: status read (no profile yet), regions and plan loaded.
        KorvaneController main;
        QList<NEVPNStatus> statuses;
        connect(&main, &KorvaneController::connectedChanged, this, [&](NEVPNStatus s) { statuses.append(s); });
        main.viewDidLoad();
        QTRY_COMPARE_WITH_TIMEOUT(main.connected(), NEVPNStatus::disconnected, 10000);
        main.loadRegions();
        main.showCurrentSubscription();
        QTRY_VERIFY_WITH_TIMEOUT(main.regions().size() > 10, 10000);
        QVERIFY(main.regions().first().country_name.startsWith(QStringLiteral("Optimal region\n")));
        QTRY_VERIFY_WITH_TIMEOUT(UserDefaults::standard().integer(QStringLiteral("configId")) != 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(main.subscription(), QStringLiteral("Current Plan: Premium Yearly"), 10000);

        // Choose a region: its server and id are stored and the tunnel comes up.
        const VPNRegion chosen = main.regions().at(3);
        m_resolver->setAddresses(chosen.server_domain, {QStringLiteral("192.0.2.33")});
        statuses.clear();
        main.didSelectRegion(chosen.id);
        QTRY_COMPARE_WITH_TIMEOUT(main.connected(), NEVPNStatus::connected, 15000);
        // The first save makes the profile known (disconnected); then one notification each.
        QCOMPARE(statuses.mid(statuses.indexOf(NEVPNStatus::connecting)),
                 (QList<NEVPNStatus>{NEVPNStatus::connecting, NEVPNStatus::connected}));
        QVERIFY(statuses.indexOf(NEVPNStatus::connecting) <= 1);
        QVERIFY(!statuses.contains(NEVPNStatus::invalid));
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("configId")), chosen.id);
        QCOMPARE(Preferences::countryConnected(), chosen.country_name);
        QCOMPARE(Preferences::server(), std::optional<QString>(chosen.server_domain));
        const QString vpnPassword = Preferences::vpnPassword().value_or(QString());
        QVERIFY(!vpnPassword.isEmpty());
        QVERIFY(!Preferences::vpnUsername().value_or(QString()).isEmpty());

        // The saved profile: the strongSwan data, no password anywhere in it; the agent gave it.
        // (With the kill switch on, as it is by default, the block is the other connection.)
        QStringList profiles;
        for (const QString &path : NetworkManagerMock::connections()) {
            if (NetworkManagerMock::settingText(path, "connection", "uuid") == NetworkManagerProfile::uuid())
                profiles.append(path);
        }
        QCOMPARE(profiles.size(), 1);
        const auto data = NetworkManagerMock::settingStrings(profiles.first(), QStringLiteral("vpn"), QStringLiteral("data"));
        QCOMPARE(data.value(QStringLiteral("address")), QStringLiteral("192.0.2.33"));
        QCOMPARE(data.value(QStringLiteral("remote-identity")), chosen.server_domain);
        QCOMPARE(data.value(QStringLiteral("user")), *Preferences::vpnUsername());
        QCOMPARE(data.value(QStringLiteral("method")), QStringLiteral("eap"));
        QCOMPARE(data.value(QStringLiteral("password-flags")), QStringLiteral("1"));
        QCOMPARE(data.value(QStringLiteral("ike")), QStringLiteral("aes256gcm16-prfsha384-curve25519"));
        QCOMPARE(data.value(QStringLiteral("esp")), QStringLiteral("aes256gcm16-curve25519"));
        for (const QString &value : data)
            QVERIFY(!value.contains(vpnPassword));
        const auto user = NetworkManagerMock::settingStrings(profiles.first(), QStringLiteral("user"), QStringLiteral("data"));
        for (const QString &value : user)
            QVERIFY(!value.contains(vpnPassword));
        QCOMPARE(NetworkManagerMock::lastVpnSecrets().value(QStringLiteral("password")), vpnPassword);

        // Pressing the button while connected disconnects.
        statuses.clear();
        main.doConnect();
        QTRY_COMPARE_WITH_TIMEOUT(main.connected(), NEVPNStatus::disconnected, 10000);
        QCOMPARE(statuses, (QList<NEVPNStatus>{NEVPNStatus::disconnecting, NEVPNStatus::disconnected}));

        // A region whose server name does not resolve: the connect fails with one line and
        // the tunnel stays down.
        const VPNRegion unresolved = main.regions().at(4);
        QVERIFY(unresolved.server_domain != chosen.server_domain);
        const QString line = QStringLiteral("Error starting VPN Tunnel: The VPN server %1 could not be resolved: Host %1 not found.")
                                 .arg(unresolved.server_domain);
        QStringList printed;
        {
            StdoutCapture capture; // (it also holds QtTest's own output: checked after it ends)
            statuses.clear();
            main.didSelectRegion(unresolved.id);
            QTest::qWaitFor([&] { return capture.lines().contains(line); }, 10000);
            QTest::qWait(100);
            printed = capture.lines();
        }
        QVERIFY2(printed.contains(line), qPrintable(printed.join(QLatin1Char('\n'))));
        QCOMPARE(main.connected(), NEVPNStatus::disconnected);
        QVERIFY(!statuses.contains(NEVPNStatus::connecting));
        for (const QString &active : NetworkManagerMock::activeConnections()) // the block's, if any
            QVERIFY(NetworkManagerMock::settingText(NetworkManagerMock::activeConnectionOf(active), "connection", "uuid")
                    != NetworkManagerProfile::uuid());

        // Connect again, then the service revokes the session: the next plan request erases
        // the account and stops the tunnel.
        main.didSelectRegion(chosen.id);
        QTRY_COMPARE_WITH_TIMEOUT(main.connected(), NEVPNStatus::connected, 15000);
        QVERIFY(m_standin.revoke(QStringLiteral("demo@korvane.io")));
        main.showCurrentSubscription();
        QTRY_COMPARE_WITH_TIMEOUT(Preferences::token(), std::nullopt, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(main.connected(), NEVPNStatus::disconnected, 10000);
        QCOMPARE(Preferences::email(), std::nullopt);
        QCOMPARE(Preferences::password(), std::nullopt);
        QCOMPARE(main.subscription(), QStringLiteral("Current Plan: Premium Yearly"));
        QCOMPARE(Preferences::server(), std::optional<QString>(chosen.server_domain));
    }
};

QTEST_GUILESS_MAIN(TestConnectionFlow)
#include "tst_connection_flow.moc"
