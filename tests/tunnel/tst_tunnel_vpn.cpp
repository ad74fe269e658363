/*
 * Runs the application's connection flow end to end as one ordered scenario against a live
 * responder. State passes from slot to slot through the members: the controller built in the first
 * slot, the list of statuses it signals, and a flag that skips every later slot once one fails.
 * QtTest runs the slots in the order they are declared, and the scenario depends on that order.
 * Each check compares what the app stored or brought up with the environment variables the tunnel
 * script exports. The checks cover the NetworkManager profile and keyfile, the keyring item and
 * the responder's security associations.
 */
#include "core/controllers/KorvaneController.h"
#include "core/controllers/LoginController.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/settings/UserDefaults.h"
#include "platform/vpn/NEVPNManager.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/TrafficSelectors.h"
#include "support/EraseStoredAccount.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"
#include "tunnel/TunnelTestSupport.h"

#include <gio/gio.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TunnelTestSupport;

// The application's connection flow against a real IKEv2 responder: the real NetworkManager
// with the strongSwan plugin on the client side of tests/tunnel/tunnel-env.sh, the stand-in
// service on the client side's loopback, and the test session's keyring. The slots run in
// order and build on each other: log in and connect, check the profile and the tunnel,
// disconnect, fail to connect with a wrong EAP password and without a password, remove the
// profile.
class TestTunnelVpn : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    // Created in the first slot after login and used by every later one. It is destroyed first in
    // cleanupTestCase.
    std::unique_ptr<KorvaneController> m_main;
    // Every status from connectedChanged, in the order signalled. Each step clears it first, so it
    // compares only the transitions that step caused.
    QList<NEVPNStatus> m_statuses;
    // Set by cleanup when a slot fails. It is read by init to skip the rest.
    bool m_stepFailed = false;


    // An empty result means NetworkManager has no connection for the app's profile UUID. Every
    // slot uses it as the test for whether a profile exists.
    static QString profilePath() { return connectionPath(NetworkManagerProfile::uuid()); }

    // Both the current status and the last signalled one must be disconnected. The non-empty list
    // requires a transition since the last clear, so a controller that simply stayed disconnected
    // does not count as having ended.
    bool endedDisconnected() const
    {
        return m_main->connected() == NEVPNStatus::disconnected && !m_statuses.isEmpty()
            && m_statuses.last() == NEVPNStatus::disconnected;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (env("KORVANE_TUNNEL_ENV").isEmpty() || env("KORVANE_TUNNEL_STANDIN_URL").isEmpty())
            QSKIP("runs only inside tests/tunnel/tunnel-env.sh run --with-standin");
        QVERIFY(loadStandinBundle(m_dir));
        // Starts with no stored account and no profile, so the login and save in the first step
        // are what create them.
        eraseStoredAccount();
        QVERIFY(profilePath().isEmpty());
    }

    // Each step needs the state the ones before it left: after a failure the rest is skipped.
    void init()
    {
        if (m_stepFailed)
            QSKIP("an earlier step failed");
    }

    void cleanup()
    {
        // QTest::currentTestFailed is still true here for a failed slot, which is how init learns
        // to skip the later ones.
        if (QTest::currentTestFailed())
            m_stepFailed = true;
    }

    void cleanupTestCase()
    {
        // The controller is gone before the responder secret and the stored account are touched
        // below.
        m_main.reset();
        // Puts back the responder's real EAP secret, which the wrong-password step changes. It is
        // guarded because a skipped run never reached the responder.
        if (!env("KORVANE_TUNNEL_ENV").isEmpty())
            setResponderEapSecret(env("KORVANE_TUNNEL_EAP_PASSWORD"));
        eraseStoredAccount();
    }

    void choosingTheResponderRegionConnects()
    {
        LoginController login;
        QSignalSpy loginResults(&login, &LoginController::loginResultChanged);
        login.loginPressed(QStringLiteral("demo@korvane.io"), QStringLiteral("korvane-demo"));
        // Login replies asynchronously; one loginResultChanged within 10 s is required before the
        // result is read.
        QVERIFY(loginResults.wait(10000));
        QCOMPARE(login.loginResult(), Status::logInTrue);

        m_main = std::make_unique<KorvaneController>();
        // Connected before viewDidLoad so that the list also records any status the controller
        // signals while it loads.
        connect(m_main.get(), &KorvaneController::connectedChanged, this, [this](NEVPNStatus s) { m_statuses.append(s); });
        m_main->viewDidLoad();
        QTRY_COMPARE_WITH_TIMEOUT(m_main->connected(), NEVPNStatus::disconnected, 10000);
        m_main->loadRegions();
        m_main->showCurrentSubscription();
        // Polls until the loaded regions include the responder's region, since selecting an
        // unknown id could not connect.
        QTRY_VERIFY_WITH_TIMEOUT(m_main->regionById(responderRegion).has_value(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_main->subscription(), QStringLiteral("Current Plan: Premium Yearly"), 10000);

        // Cleared so that only the transitions caused by selecting the region are checked.
        m_statuses.clear();
        m_main->didSelectRegion(responderRegion);
        QTRY_COMPARE_WITH_TIMEOUT(m_main->connected(), NEVPNStatus::connected, 20000);
        // Everything before the first connecting is ignored. From there the statuses must be
        // exactly connecting then connected, with no retry or drop in between.
        QCOMPARE(m_statuses.mid(m_statuses.indexOf(NEVPNStatus::connecting)),
                 (QList<NEVPNStatus>{NEVPNStatus::connecting, NEVPNStatus::connected}));
        QVERIFY(!m_statuses.contains(NEVPNStatus::invalid));
        // Selecting a region stores its id under configId. The service's server name and EAP
        // credentials are kept in Preferences.
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("configId")), responderRegion);
        QCOMPARE(Preferences::server(), std::optional<QString>(env("KORVANE_TUNNEL_SERVER_NAME")));
        QCOMPARE(Preferences::vpnUsername(), std::optional<QString>(env("KORVANE_TUNNEL_EAP_USER")));
        QCOMPARE(Preferences::vpnPassword(), std::optional<QString>(env("KORVANE_TUNNEL_EAP_PASSWORD")));
    }

    void theSavedProfileHoldsOnlyTheKeychainReference()
    {
        const QString path = profilePath();
        QVERIFY(!path.isEmpty());
        // The server, given by name, is connected to at the address the name resolved to, and
        // its certificate is checked against the name.
        const QMap<QString, QString> expected{{"address", env("KORVANE_TUNNEL_SERVER")},
                                              {"local-identity", Preferences::keychainGroupName()},
                                              {"remote-identity", env("KORVANE_TUNNEL_SERVER_NAME")},
                                              {"remote-ts", TrafficSelectors::remoteExcludingLocalNetworks()},
                                              {"method", "eap"},
                                              {"user", env("KORVANE_TUNNEL_EAP_USER")},
                                              {"proposal", "yes"},
                                              {"ike", "aes256gcm16-prfsha384-curve25519"},
                                              {"esp", "aes256gcm16-curve25519"},
                                              {"virtual", "yes"},
                                              {"password-flags", "1"}};
        // An exact map comparison: a key beyond these, such as a stored password, fails the check
        // just as a wrong value does.
        QCOMPARE(settingStrings(path, "vpn", "data"), expected);
        QVERIFY(settingsText(path).contains(QStringLiteral("'service-type': <'org.freedesktop.NetworkManager.strongswan'>")));

        // The profile names the keychain item (its Secret Service path), not the password.
        KeychainBackend::Item item;
        // Looks up the keychain item the app saved under its group name. Its persistent reference
        // is what the profile is expected to carry.
        QCOMPARE(KeychainBackend::system().copyMatching(Preferences::keychainGroupName(), QStringLiteral("vpnPassword"), &item),
                 int(KeychainBackend::Success));
        QVERIFY2(item.persistentReference.startsWith("/org/freedesktop/secrets/"), item.persistentReference.constData());
        const auto user = settingStrings(path, "user", "data");
        // The profile's user data holds that reference Base64-encoded under
        // korvane.password-reference, and nothing else names the password.
        QCOMPARE(user.value(QStringLiteral("korvane.password-reference")), QString::fromLatin1(item.persistentReference.toBase64()));

        // NetworkManager stores no password, neither in the settings it hands out nor in its
        // keyfile: with password-flags 1 the secret agent owns it. The tunnel came up, so the
        // password reached NetworkManager through the application's agent, the only one here.
        // (Settings.Connection.GetSecrets is no witness: NetworkManager forwards it to the
        // caller's agents, i.e. this process's own.)
        const QString password = env("KORVANE_TUNNEL_EAP_PASSWORD");
        const QString settings = settingsText(path);
        QVERIFY(!settings.isEmpty());
        // The printed settings are passed as the failure message, so a leak shows exactly where
        // the password appeared.
        QVERIFY2(!settings.contains(password), qPrintable(settings));
        const QString file = connectionFile(path);
        QVERIFY2(file.startsWith(QStringLiteral("/etc/NetworkManager/system-connections/")), qPrintable(file));
        const QByteArray keyfile = fileContents(file);
        QVERIFY(!keyfile.isEmpty());
        // The keyfile must neither contain the password nor have a vpn-secrets section at all.
        QVERIFY2(!keyfile.contains(password.toUtf8()) && !keyfile.contains("[vpn-secrets]"), keyfile.constData());
    }

    void pingGoesThroughTheTunnelWithTheProfilesProposals()
    {
        QVERIFY(ping(2, 2));
        const auto sas = responderSAs();
        QVERIFY(sas);
        // Exactly two associations are expected, the IKE one first and its child second;
        // responderSAs returns an empty optional when it cannot read them.
        QCOMPARE(sas->size(), 2);
        const SecurityAssociation ike = sas->at(0);
        const SecurityAssociation child = sas->at(1);
        QCOMPARE(ike.kind, QStringLiteral("ike"));
        QCOMPARE(ike.fields.value("state"), QStringLiteral("ESTABLISHED"));
        QCOMPARE(ike.fields.value("encr-alg"), QStringLiteral("AES_GCM_16"));
        QCOMPARE(ike.fields.value("encr-keysize"), QStringLiteral("256"));
        QCOMPARE(ike.fields.value("prf-alg"), QStringLiteral("PRF_HMAC_SHA2_384"));
        QCOMPARE(ike.fields.value("dh-group"), QStringLiteral("CURVE_25519"));
        // Falls back to remote-id when the responder reports no separate EAP identity, so either
        // form must match the EAP user.
        QCOMPARE(ike.fields.value("remote-eap-id", ike.fields.value("remote-id")), env("KORVANE_TUNNEL_EAP_USER"));
        QCOMPARE(child.kind, QStringLiteral("child"));
        QCOMPARE(child.fields.value("state"), QStringLiteral("INSTALLED"));
        QCOMPARE(child.fields.value("encr-alg"), QStringLiteral("AES_GCM_16"));
        QCOMPARE(child.fields.value("encr-keysize"), QStringLiteral("256"));
        // Non-zero packet counters in both directions on the child association show that the ping
        // went through the tunnel, not around it.
        QVERIFY2(child.fields.value("packets-in").toLongLong() > 0, qPrintable(child.fields.value("packets-in")));
        QVERIFY(child.fields.value("packets-out").toLongLong() > 0);
    }

    void connectWhileConnectedStopsTheTunnel()
    {
        m_statuses.clear();
        // Calling doConnect while connected is expected to stop the tunnel rather than reconnect
        // it.
        m_main->doConnect();
        QTRY_VERIFY_WITH_TIMEOUT(endedDisconnected(), 10000);
        // The stop must go straight through disconnecting to disconnected, with no reconnect
        // attempt after it.
        QCOMPARE(m_statuses, (QList<NEVPNStatus>{NEVPNStatus::disconnecting, NEVPNStatus::disconnected}));
        // The responder may tear its side down after the client reports disconnected, so this is
        // polled. An unreadable list counts as not yet empty.
        const auto responderHasNoSA = [] {
            const auto sas = responderSAs();
            return sas && sas->isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(responderHasNoSA(), 10000);
        QVERIFY(!ping(1, 1));
        // Stopping keeps the saved profile; only removal in the last step deletes it.
        QVERIFY(!profilePath().isEmpty());
    }

    void aWrongEapPasswordEndsDisconnectedAndChangesNothingStored()
    {
        // Every connect saves the profile anew; with the kill switch off it saves exactly what
        // the stop left (on-demand and include-all-networks off), so any change would come
        // from the failed attempt.
        Preferences::setKillSwitch(false);
        const QString path = profilePath();
        QVERIFY(!path.isEmpty());
        // Snapshots of the keychain, the profile settings and the keyfile, compared after the
        // failed attempt.
        const auto keychainBefore = keychainSnapshot();
        const QString settingsBefore = settingsText(path);
        const QByteArray keyfileBefore = fileContents(connectionFile(path));
        QVERIFY(!settingsBefore.isEmpty());

        // The responder now expects a different EAP secret from the one the service hands out, so
        // authentication must fail.
        QVERIFY(setResponderEapSecret(QStringLiteral("not-what-the-service-hands-out")));
        QStringList lines;
        bool ended = false;
        {
            // Output is captured only inside this block, and the lines are read before the capture
            // is destroyed.
            StdoutCapture output;
            m_statuses.clear();
            m_main->doConnect();
            // Requires at least two signalled statuses as well as ending disconnected, so the
            // attempt must have started and then failed.
            ended = QTest::qWaitFor([this] { return endedDisconnected() && m_statuses.size() >= 2; }, 20000);
            lines = output.lines();
        }
        // Restored before any check below, because a failing QVERIFY returns from the slot and
        // would otherwise leave the wrong secret in place.
        QVERIFY(setResponderEapSecret(env("KORVANE_TUNNEL_EAP_PASSWORD")));
        const QString printed = lines.join(QLatin1Char('\n'));
        QVERIFY2(ended, qPrintable(printed));
        QCOMPARE(m_statuses, (QList<NEVPNStatus>{NEVPNStatus::connecting, NEVPNStatus::disconnected}));
        QVERIFY2(lines.contains(QStringLiteral("Add config: Start VPN")), qPrintable(printed));
        // The manager says why, once (charon-nm's report makes the reason 0, "no reason").
        const QStringList failures = lines.filter(QRegularExpression(QStringLiteral("^The VPN connection failed: .+ \\(reason \\d+\\)$")));
        // Exactly one line matches the full failure format, and it is the only line with "VPN
        // connection failed", so the reason is reported once.
        QVERIFY2(failures.size() == 1 && failures == lines.filter(QStringLiteral("VPN connection failed")), qPrintable(printed));
        QVERIFY2(lines.filter(QStringLiteral("could not")).isEmpty(), qPrintable(printed));

        QCOMPARE(keychainSnapshot(), keychainBefore);
        QCOMPARE(profilePath(), path);
        QCOMPARE(settingsText(path), settingsBefore);
        QCOMPARE(fileContents(connectionFile(path)), keyfileBefore);
        const auto sas = responderSAs();
        QVERIFY(sas);
        // Any association left on the responder must be a half-made IKE one; a child or an
        // established IKE association would mean authentication succeeded.
        for (const SecurityAssociation &sa : *sas)
            QVERIFY(sa.kind == QStringLiteral("ike") && sa.fields.value("state") != QStringLiteral("ESTABLISHED"));
    }

    void aReferenceToNoKeychainItemFailsForLackOfAPassword()
    {
        // The saved profile names an item the keychain does not have: NetworkManager asks the
        // agent for existing secrets, then interactively, gets nothing either time and gives up.
        NEVPNManager *manager = NEVPNManager::shared();
        auto protocol = manager->protocolConfiguration();
        QVERIFY(protocol);
        // A Secret Service path that no keychain item has, so the agent finds no password behind
        // the reference.
        protocol->passwordReference = QByteArray("/org/freedesktop/secrets/collection/login/404404");
        manager->setProtocolConfiguration(protocol);
        int saves = 0;
        std::optional<Error> saveError;
        // Saving completes through this callback. The counter lets the wait below require exactly
        // one call and no error.
        manager->saveToPreferences([&](std::optional<Error> error) {
            ++saves;
            saveError = error;
        });
        QTRY_COMPARE_WITH_TIMEOUT(saves, 1, 10000);
        QCOMPARE(saveError, std::nullopt);

        QStringList lines;
        bool ended = false;
        {
            StdoutCapture output;
            m_statuses.clear();
            // Starts the tunnel directly on the manager, bypassing the controller. A nullopt
            // return means no error was raised at start, so the failure must come later from
            // NetworkManager.
            QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
            ended = QTest::qWaitFor([this] { return endedDisconnected() && m_statuses.size() >= 2; }, 20000);
            lines = output.lines();
        }
        const QString printed = lines.join(QLatin1Char('\n'));
        QVERIFY2(ended, qPrintable(printed));
        QCOMPARE(m_statuses, (QList<NEVPNStatus>{NEVPNStatus::connecting, NEVPNStatus::disconnected}));
        // The only line mentioning a failure must be the no-password report; any other failure or
        // could-not line fails the check.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("failed|could not"))),
                 QStringList{QStringLiteral("The VPN connection failed: no VPN password was available (reason 9)")});
        const auto sas = responderSAs();
        QVERIFY(sas);
        for (const SecurityAssociation &sa : *sas)
            QVERIFY(sa.fields.value("state") != QStringLiteral("ESTABLISHED"));
    }

    void removingTheProfileDeletesTheConnection()
    {
        const QString path = profilePath();
        QVERIFY(!path.isEmpty());
        const QString file = connectionFile(path);
        int calls = 0;
        std::optional<Error> error;
        VPNHelper::shared().removeVPNProfile([&](std::optional<Error> e) {
            ++calls;
            error = e;
        });
        // Waits for the first callback, then lets 200 ms more pass so that a second call would be
        // caught by the count.
        QTRY_VERIFY_WITH_TIMEOUT(calls > 0, 10000);
        QTest::qWait(200);
        QCOMPARE(calls, 1);
        QCOMPARE(error, std::nullopt);
        // Removal must drop both the connection NetworkManager knows and its keyfile on disk.
        QVERIFY(profilePath().isEmpty());
        QVERIFY(!QFile::exists(file));
    }
};

// Starts a core application without a GUI, which is enough for the D-Bus and timer work these
// slots wait on.
QTEST_GUILESS_MAIN(TestTunnelVpn)
#include "tst_tunnel_vpn.moc"
