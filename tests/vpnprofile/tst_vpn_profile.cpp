/*
 * Tests VPNHelper::setupVPN end to end. It requests credentials from /api/config/ipsec/<configId>
 * with the bearer token, stores them in Preferences, looks up the password's keychain reference,
 * and saves and starts the IKEv2 profile on a FakeVPNManager. initTestCase starts the loopback
 * service once for the whole run. init installs a fresh fake keychain and fake manager, clears
 * user defaults and recorded requests, sets kCredentials as the default reply and sets the token
 * "tok". Each outcome is checked through the lines setupVPN prints, the saves and starts the fake
 * counts, and the stored preferences.
 */
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeKeychainBackend.h"
#include "support/FakeVPNManager.h"
#include "support/LoopbackServer.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"

#include <QTemporaryDir>
#include <QtTest>

using SA = NEVPNIKEv2SecurityAssociationParameters;

namespace {
// The default credentials reply. It has all three texts a usable reply needs: login, password and
// server domain.
const QByteArray kCredentials = R"({"radius_login":"eap-user","radius_password":"eap-secret","server_domain":"de1.vpn.example"})";
}

// Connecting: the credentials request, the keychain writes and the IKEv2 profile that is
// saved and started, over a recording loopback service and an in-memory VPN manager.
class TestVPNProfile : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // Holds the bundle file that serveAsService is given; it lives as long as the test object.
    QTemporaryDir m_dir;
    // Cleared in init, so a configId or other setting from one test never reaches the next.
    ScopedUserDefaults m_defaults;
    // Raw pointers to the fakes installed in init; each test gets new ones.
    FakeKeychainBackend *m_keychain = nullptr;
    FakeVPNManager *m_vpn = nullptr;

    // Runs setupVPN() and waits until the manager saved (or, for `expectSave` false, a while).
    void connect(bool expectSave = true)
    {
        // setupVPN returns at once; the request, save and start follow asynchronously.
        VPNHelper::shared().setupVPN();
        // Waits up to 5 s for the first save. When no save is expected, a fixed 300 ms wait lets
        // the attempt run out instead.
        if (expectSave)
            QTRY_COMPARE_WITH_TIMEOUT(m_vpn->saves.size(), 1, 5000);
        else
            QTest::qWait(300);
        // A further short wait lets the steps after the save, the start and its printed line,
        // finish before the test checks them.
        QTest::qWait(50);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Started once for all tests; init only clears its recorded requests and resets the reply.
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("bundle.ini"))));
    }

    void init()
    {
        m_keychain = FakeKeychainBackend::install();
        m_vpn = FakeVPNManager::install();
        m_defaults.clear();
        m_server.clearRequests();
        // The fallback answers every request the test has not set a specific reply for.
        m_server.setFallback({200, kCredentials});
        Preferences::setToken(QStringLiteral("tok"));
    }

    void profileCarriesTheFixedParametersAndTheReference()
    {
        // configId 12 selects the request path checked below, /api/config/ipsec/12.
        UserDefaults::standard().set(qint64(12), QStringLiteral("configId"));
        StdoutCapture capture;
        connect();

        const auto requests = m_server.requestsTo(QStringLiteral("/api/config/ipsec/12"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header(QStringLiteral("Authorization")), std::optional<QString>(QStringLiteral("Bearer tok")));
        QCOMPARE(Preferences::vpnUsername(), std::optional<QString>(QStringLiteral("eap-user")));
        QCOMPARE(Preferences::vpnPassword(), std::optional<QString>(QStringLiteral("eap-secret")));
        QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("de1.vpn.example")));

        const FakeVPNManager::Profile saved = m_vpn->saves.first();
        QVERIFY(saved.protocol);
        const NEVPNProtocolIKEv2 &p = *saved.protocol;
        QCOMPARE(p.authenticationMethod, int(NEVPNProtocolIKEv2::None));
        QVERIFY(p.useExtendedAuthentication);
        QCOMPARE(p.serverAddress, std::optional<QString>(QStringLiteral("de1.vpn.example")));
        QCOMPARE(p.localIdentifier, std::optional<QString>(QStringLiteral("io.korvane.linux")));
        QCOMPARE(p.remoteIdentifier, std::optional<QString>(QStringLiteral("de1.vpn.example")));
        QCOMPARE(p.username, std::optional<QString>(QStringLiteral("eap-user")));
        // The IKE and child security associations must both carry the same fixed algorithms and
        // group.
        for (const SA &sa : {p.ikeSecurityAssociationParameters, p.childSecurityAssociationParameters}) {
            QCOMPARE(sa.encryptionAlgorithm, int(SA::AES256GCM));
            QCOMPARE(sa.integrityAlgorithm, int(SA::SHA384));
            QCOMPARE(sa.diffieHellmanGroup, int(SA::Group31));
        }
        QVERIFY(p.enablePFS);
        QCOMPARE(saved.onDemandRules, (QList<NEOnDemandRuleConnect>{NEOnDemandRuleConnect{0}}));
        QCOMPARE(saved.localizedDescription, QStringLiteral("Korvane"));
        QVERIFY(saved.enabled);

        // The reference names the keychain item that holds the password; it was found, not rewritten.
        QVERIFY(p.passwordReference);
        QByteArray secret;
        // Looking up the reference gives back the stored password itself.
        QCOMPARE(KeychainBackend::system().copyData(*p.passwordReference, &secret), int(KeychainBackend::Success));
        QCOMPARE(secret, QByteArray("eap-secret"));
        QVERIFY(!p.passwordReference->contains("eap-secret"));

        QCOMPARE(m_vpn->fakeConnection()->starts, 1);
        // A successful connect prints exactly these two lines.
        QCOMPARE(capture.lines(), (QStringList{QStringLiteral("addPersonalVPNConfigV2 called"), QStringLiteral("Add config: Start VPN")}));
    }

    void settingsShapeOnDemandAndNetworks_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("excludeLocal");
        // The four rows cover every combination of the two settings.
        QTest::newRow("both on") << true << true;
        QTest::newRow("kill switch off") << false << true;
        QTest::newRow("exclude local networks off") << true << false;
        QTest::newRow("both off") << false << false;
    }
    void settingsShapeOnDemandAndNetworks()
    {
        QFETCH(bool, killSwitch);
        QFETCH(bool, excludeLocal);
        Preferences::setKillSwitch(killSwitch);
        Preferences::setExcludeLocalNetworks(excludeLocal);
        connect();
        const FakeVPNManager::Profile saved = m_vpn->saves.first();
        // The kill switch drives both on-demand and include-all-networks; exclude-local-networks
        // follows its own setting; the single on-demand rule is saved in every case.
        QCOMPARE(saved.onDemandEnabled, killSwitch);
        QCOMPARE(saved.protocol->includeAllNetworks, killSwitch);
        QCOMPARE(saved.protocol->excludeLocalNetworks, excludeLocal);
        QCOMPARE(saved.onDemandRules.size(), 1);
    }

    void noRegionChosenAsksForRegionZero()
    {
        // With no configId stored, the request asks for region 0.
        connect();
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/config/ipsec/0")).size(), 1);
    }

    void credentialsReplyWithoutTheTextsChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        // The expected line names every missing or unusable key in the fixed order login,
        // password, domain. The service's error reply and the empty array lack all three, so all
        // three are named.
        const QString prefix = QStringLiteral("Failed to retrieve IPSec configuration: the reply has no text ");
        QTest::newRow("no server_domain") << QByteArray(R"({"radius_login":"u","radius_password":"p"})")
                                          << prefix + QStringLiteral("\"server_domain\"");
        QTest::newRow("server_domain a number") << QByteArray(R"({"radius_login":"u","radius_password":"p","server_domain":7})")
                                                << prefix + QStringLiteral("\"server_domain\"");
        QTest::newRow("blank radius_login") << QByteArray(R"({"radius_login":" ","radius_password":"p","server_domain":"s"})")
                                            << prefix + QStringLiteral("\"radius_login\"");
        QTest::newRow("radius_password null") << QByteArray(R"({"radius_login":"u","radius_password":null,"server_domain":"s"})")
                                              << prefix + QStringLiteral("\"radius_password\"");
        QTest::newRow("an error reply of the service") << QByteArray(R"({"code":"E0001","message":"No such region"})")
            << prefix + QStringLiteral("\"radius_login\", \"radius_password\", \"server_domain\"");
        QTest::newRow("an array") << QByteArray("[]")
            << prefix + QStringLiteral("\"radius_login\", \"radius_password\", \"server_domain\"");
    }
    void credentialsReplyWithoutTheTextsChangesNothing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        // A working profile from an earlier connect, and the credentials it was made from.
        connect();
        // Snapshots the profile and credentials from the first, successful connect, to compare
        // after the bad reply.
        const auto profileBefore = m_vpn->stored;
        const auto server = Preferences::server();
        const auto user = Preferences::vpnUsername();
        const auto password = Preferences::vpnPassword();
        QVERIFY(profileBefore && server && user && password);

        m_server.setFallback({200, reply});
        StdoutCapture capture;
        VPNHelper::shared().setupVPN();
        // Waits for the start line and the failure line; the extra 100 ms gives any wrongly
        // continued save or start time to show.
        QTRY_COMPARE_WITH_TIMEOUT(capture.lines().size(), 2, 5000);
        QTest::qWait(100);
        QCOMPARE(capture.lines(), (QStringList{QStringLiteral("addPersonalVPNConfigV2 called"), line}));
        // Counts stay at the first connect's one save and one start, and the stored profile and
        // credentials are unchanged.
        QCOMPARE(m_vpn->saves.size(), 1);
        QCOMPARE(m_vpn->fakeConnection()->starts, 1);
        QCOMPARE(m_vpn->stored, profileBefore);
        QCOMPARE(Preferences::server(), server);
        QCOMPARE(Preferences::vpnUsername(), user);
        QCOMPARE(Preferences::vpnPassword(), password);
    }

    void failuresEndWithOneLine_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("saves");
        QTest::addColumn<int>("starts");
        // The description an unknown error with no text gives, which is what the 502 HTML reply
        // ends in.
        const QString unknownReply = Error{QStringLiteral("Unknown error"), 0, {}}.localizedDescription();
        // A load failure is printed before "addPersonalVPNConfigV2 called", so it is the only
        // line, with no save and no start.
        QTest::newRow("load") << QStringLiteral("load") << QStringList{QStringLiteral("Error loading VPN preferences: broken")} << 0 << 0;
        QTest::newRow("credentials") << QStringLiteral("credentials")
            << QStringList{QStringLiteral("addPersonalVPNConfigV2 called"), QStringLiteral("Failed to retrieve IPSec configuration: ") + unknownReply} << 0 << 0;
        QTest::newRow("save") << QStringLiteral("save")
            << QStringList{QStringLiteral("addPersonalVPNConfigV2 called"), QStringLiteral("Save Error:  broken")} << 1 << 0;
        QTest::newRow("start") << QStringLiteral("start")
            << QStringList{QStringLiteral("addPersonalVPNConfigV2 called"), QStringLiteral("Error starting VPN Tunnel: broken")} << 1 << 1;
    }
    void failuresEndWithOneLine()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, lines);
        QFETCH(int, saves);
        QFETCH(int, starts);
        const Error broken{QStringLiteral("NEVPNErrorDomain"), 5, QStringLiteral("broken")};
        if (failure == QLatin1String("load"))
            m_vpn->loadError = broken;
        else if (failure == QLatin1String("credentials"))
            m_server.setFallback({502, "<html>bad gateway</html>", "text/html"});
        else if (failure == QLatin1String("save"))
            m_vpn->saveError = broken;
        else
            m_vpn->fakeConnection()->startError = broken;
        // Marks the stored username so that the rows with no save can show the credentials were
        // left untouched.
        Preferences::setVpnUsername(QStringLiteral("before"));

        StdoutCapture capture;
        // Waits for a save only in rows that expect one; otherwise it waits the fixed time.
        connect(saves > 0);
        QCOMPARE(capture.lines(), lines);
        QCOMPARE(m_vpn->saves.size(), saves);
        QCOMPARE(m_vpn->fakeConnection()->starts, starts);
        if (saves == 0)
            QCOMPARE(Preferences::vpnUsername(), std::optional<QString>(QStringLiteral("before")));
    }

    void failedReferenceStillSavesAndStarts()
    {
        // The keychain lookup for the password fails with InteractionNotAllowed.
        m_keychain->failCopyMatchingWith = KeychainBackend::InteractionNotAllowed;
        StdoutCapture capture;
        connect();
        // The profile is still saved, without a password reference, and still started; the
        // reference error is the middle of three lines.
        QVERIFY(!m_vpn->saves.first().protocol->passwordReference);
        QCOMPARE(m_vpn->fakeConnection()->starts, 1);
        QCOMPARE(capture.lines().size(), 3);
        QVERIFY(capture.lines().at(1).startsWith(QStringLiteral("Error setting up password reference: ")));
        QCOMPARE(capture.lines().at(2), QStringLiteral("Add config: Start VPN"));
    }

    void revokedSessionEndsTheAttemptSilently()
    {
        Preferences::setEmail(QStringLiteral("user@example.com"));
        // A 401 with code E0112 ends the session: token and email are cleared, and the attempt
        // turns into a stop instead of a connect.
        m_server.setFallback({401, R"({"code":"E0112"})"});
        StdoutCapture capture;
        connect(false);
        QCOMPARE(m_vpn->saves.size(), 1); // the stop's save, with on-demand off
        QVERIFY(!m_vpn->saves.first().onDemandEnabled);
        QCOMPARE(m_vpn->fakeConnection()->stops, 1);
        QVERIFY(!Preferences::token());
        QVERIFY(!Preferences::email());
        // Only the first line is printed; nothing reports the revoked session.
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("addPersonalVPNConfigV2 called")});
    }
};

// Runs the tests without a GUI.
QTEST_GUILESS_MAIN(TestVPNProfile)
#include "tst_vpn_profile.moc"
