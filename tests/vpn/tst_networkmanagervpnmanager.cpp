/*
 * Drives NetworkManagerVPNManager against a mocked NetworkManager and checks both the settings it
 * writes and the statuses its connection reports. Before each test, init resets the mock and
 * installs a keychain holding one password, whose reference the saved profile carries instead of
 * the password itself. It also installs a kill-switch block, a resolver with fixed addresses for
 * two servers, and a manager whose reconnect timer never fires on its own. Every load, save or
 * remove goes through run, which records the outcome so that cleanup can check, after destroying
 * the manager, that each completion ran exactly once. Most tests save the application profile,
 * then start, stop, reload or remove it, and compare what the mock holds.
 */
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NEVPNError.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/NetworkManagerVPNManager.h"
#include "platform/vpn/TrafficSelectors.h"
#include "support/FakeHostResolver.h"
#include "support/FakeKeychainBackend.h"
#include "support/FakeKillSwitchBlock.h"
#include "support/ManualReconnectTimer.h"
#include "support/NetworkManagerMock.h"
#include "support/StdoutCapture.h"
#include "vpn/VPNTestProfiles.h"
#include "vpn/VPNTestSupport.h"

#include <QtTest>

using namespace VPNTestSupport;
using Strings = NetworkManagerMock::Strings;
using Status = NEVPNStatus;

// The VPN manager against NetworkManager's D-Bus API (served by dbusmock), through libnm.
class TestNetworkManagerVPNManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<NetworkManagerVPNManager> manager;
    // Not owned here: init hands the backend itself to KeychainBackend::install and keeps only
    // this pointer, which cleanup stops using when it installs nullptr.
    FakeKeychainBackend *keychain = nullptr;
    // Pointer returned by FakeHostResolver::install; this class never deletes it.
    FakeHostResolver *resolver = nullptr;
    QByteArray reference; // of the stored VPN password
    // Every outcome that run awaited, so cleanup can check each completion count after the manager
    // is gone.
    QList<std::shared_ptr<Outcome>> outcomes;

    // Takes the operation as a member pointer so that load, save and remove share one way of
    // waiting and recording. The outcome is kept even if a later check fails, so cleanup still
    // counts its calls.
    std::shared_ptr<Outcome> run(NEVPNManager &target, void (NEVPNManager::*operation)(NEVPNManager::Completion))
    {
        auto outcome = await([&](NEVPNManager::Completion completion) { (target.*operation)(std::move(completion)); });
        outcomes.append(outcome);
        return outcome;
    }
    std::shared_ptr<Outcome> load(NEVPNManager &target) { return run(target, &NEVPNManager::loadFromPreferences); }
    std::shared_ptr<Outcome> save(NEVPNManager &target) { return run(target, &NEVPNManager::saveToPreferences); }
    std::shared_ptr<Outcome> remove(NEVPNManager &target) { return run(target, &NEVPNManager::removeFromPreferences); }

    // Waits until the recorded tunnel ended: disconnected, and no active connection left.
    static bool waitUntilEnded(const StatusRecorder &recorder)
    {
        // The non-empty check keeps this from passing before any status arrived, since the active
        // connection list is also empty before activation begins.
        return waitFor([&] {
            return !recorder.statuses.isEmpty() && recorder.statuses.last() == Status::disconnected
                && NetworkManagerMock::activeConnections().isEmpty();
        });
    }

    void storePassword(const QByteArray &password)
    {
        // add fills reference with the handle the profile later stores. Only the handle leaves the
        // keychain, never the password.
        QCOMPARE(keychain->add(QStringLiteral("io.korvane.linux"), QStringLiteral("vpnPassword"), password, &reference), 0);
    }

    // Saves the application profile (kill switch on) with the stored password's reference.
    void saveApplicationProfile()
    {
        VPNTestProfiles::fill(*manager, VPNTestProfiles::applicationProtocol(reference));
        const auto saved = save(*manager);
        // Checking calls here catches a save whose completion ran twice or not at all, rather than
        // leaving it to cleanup.
        QCOMPARE(saved->calls, 1);
        QCOMPARE(saved->error, std::nullopt);
    }

    void connectTunnel()
    {
        saveApplicationProfile();
        // startVPNTunnel answers at once with an optional error, but the connected status arrives
        // later from the mock, so it is polled.
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
    }

    static QString profilePath()
    {
        const QStringList paths = NetworkManagerMock::connections();
        // Empty unless exactly one connection exists, so a save that created a duplicate also
        // shows up as a missing path.
        return paths.size() == 1 ? paths.first() : QString();
    }

private Q_SLOTS:
    void init()
    {
        // The mock is reset before the manager is built, so the new manager never sees an earlier
        // test's connection.
        NetworkManagerMock::reset();
        auto backend = std::make_unique<FakeKeychainBackend>();
        keychain = backend.get();
        KeychainBackend::install(std::move(backend));
        // Stored before any profile is filled, so reference is ready for every test that saves.
        storePassword("s3cret");
        // The kill switch and on-demand reconnection have their own tests (tst_killswitch):
        // here the block is a fake and the reconnect timer never runs out.
        FakeKillSwitchBlock::install();
        resolver = FakeHostResolver::install();
        resolver->setAddresses(QStringLiteral("de1.vpn.example"), {QStringLiteral("192.0.2.10")});
        resolver->setAddresses(QStringLiteral("fr1.vpn.example"), {QStringLiteral("192.0.2.20"), QStringLiteral("192.0.2.21")});
        manager = std::make_unique<NetworkManagerVPNManager>();
        manager->onDemandReconnector().setTimer(std::make_unique<ManualReconnectTimer>());
    }

    void cleanup()
    {
        // Destroyed before the wait, so any completion that teardown triggers is among those
        // counted below.
        manager.reset();
        // Every completion ran exactly once, also counting late calls.
        QTest::qWait(50);
        for (const auto &outcome : std::as_const(outcomes))
            QCOMPARE(outcome->calls, 1);
        outcomes.clear();
        // Uninstalling the shared backends keeps the next test's init from running on top of this
        // test's fakes.
        KeychainBackend::install(nullptr);
        KillSwitchBlock::installShared(nullptr);
        HostResolver::installShared(nullptr);
    }

    void saveCreatesTheConnectionWithPluginAndUserData()
    {
        saveApplicationProfile();
        const QString path = profilePath();
        QVERIFY(!path.isEmpty());
        // The connection is found by the uuid that NetworkManagerProfile::uuid() returns, the same
        // value on every save.
        QCOMPARE(NetworkManagerMock::settingText(path, "connection", "uuid"), NetworkManagerProfile::uuid());
        QCOMPARE(NetworkManagerMock::settingText(path, "connection", "type"), QStringLiteral("vpn"));
        QCOMPARE(NetworkManagerMock::settingText(path, "connection", "id"), QStringLiteral("Korvane"));
        // Only the user who made it may see and start it.
        QCOMPARE(NetworkManagerMock::settingValueText(path, "connection", "permissions"),
                 QStringLiteral("['user:%1:']").arg(QString::fromUtf8(*NetworkManagerProfile::userName())));
        QCOMPARE(NetworkManagerMock::settingText(path, "vpn", "service-type"),
                 QStringLiteral("org.freedesktop.NetworkManager.strongswan"));
        // The server's name is connected to at the address it resolved to, and is the identity
        // its certificate must carry; the user data keeps the name.
        const Strings expected{{"address", "192.0.2.10"},
                               {"method", "eap"},
                               {"user", "radius-user"},
                               {"local-identity", "io.korvane.linux"},
                               {"remote-identity", "de1.vpn.example"},
                               {"remote-ts", TrafficSelectors::remoteExcludingLocalNetworks()},
                               {"proposal", "yes"},
                               {"ike", "aes256gcm16-prfsha384-curve25519"},
                               {"esp", "aes256gcm16-curve25519"},
                               {"virtual", "yes"},
                               {"password-flags", "1"}};
        // Compared as a whole map, so an extra or missing key fails as well as a wrong value.
        QCOMPARE(NetworkManagerMock::settingStrings(path, "vpn", "data"), expected);
        // No secrets are written into the connection. The startup test shows the agent supplying
        // the password at activation instead.
        QVERIFY(!NetworkManagerMock::settingKeys(path, "vpn").contains("secrets"));

        const Strings user = NetworkManagerMock::settingStrings(path, "user", "data");
        QCOMPARE(user.value("korvane.server-address"), QStringLiteral("de1.vpn.example"));
        QCOMPARE(user.value("korvane.local-identifier"), QStringLiteral("io.korvane.linux"));
        // The reference is kept as base64 text. The check below confirms the password text itself
        // is not in that field.
        QCOMPARE(user.value("korvane.password-reference"), QString::fromLatin1(reference.toBase64()));
        QCOMPARE(user.value("korvane.on-demand-enabled"), QStringLiteral("true"));
        QCOMPARE(user.value("korvane.include-all-networks"), QStringLiteral("true"));
        QCOMPARE(user.value("korvane.exclude-local-networks"), QStringLiteral("true"));
        QCOMPARE(user.value("korvane.ike-encryption-algorithm"), QStringLiteral("6"));
        QCOMPARE(user.value("korvane.child-diffie-hellman-group"), QStringLiteral("31"));
        QVERIFY(!user.value("korvane.password-reference").contains("s3cret"));
        // Saving alone starts nothing.
        QCOMPARE(manager->connection()->status(), Status::disconnected);
    }

    void loadInAFreshManagerGivesBackEveryField()
    {
        auto protocol = VPNTestProfiles::applicationProtocol(reference);
        // Non-default values, so a loader that fell back to defaults would not match the saved
        // protocol.
        protocol.excludeLocalNetworks = false;
        protocol.ikeSecurityAssociationParameters.lifetimeMinutes = 480;
        VPNTestProfiles::fill(*manager, protocol);
        // Two rules, so both their order and their count must survive the round trip.
        manager->setOnDemandRules({NEOnDemandRuleConnect{0}, NEOnDemandRuleConnect{2}});
        QCOMPARE(save(*manager)->error, std::nullopt);

        // A separate manager has no cached state, so everything it returns was read back from the
        // mock's stored settings.
        NetworkManagerVPNManager fresh;
        QCOMPARE(load(fresh)->error, std::nullopt);
        QCOMPARE(fresh.protocolConfiguration(), manager->protocolConfiguration());
        QCOMPARE(fresh.onDemandRules(), manager->onDemandRules());
        QCOMPARE(fresh.isOnDemandEnabled(), true);
        QCOMPARE(fresh.localizedDescription(), QStringLiteral("Korvane"));
        QCOMPARE(fresh.isEnabled(), true);
        // A new run finding an on-demand profile with the kill switch whose tunnel is down brings
        // the tunnel back (shown as on its way back until it is up).
        QCOMPARE(fresh.connection()->status(), Status::reasserting);
    }

    void overlappingSavesOfANewProfileBothSucceed()
    {
        VPNTestProfiles::fill(*manager, VPNTestProfiles::applicationProtocol(reference));
        // Made by hand rather than through run, so they are not in outcomes; their calls are
        // checked here instead of in cleanup.
        auto first = std::make_shared<Outcome>();
        auto second = std::make_shared<Outcome>();
        const auto record = [](std::shared_ptr<Outcome> outcome) {
            return [outcome](std::optional<Error> error) {
                ++outcome->calls;
                outcome->error = error;
            };
        };
        // The second save begins before the first completes. The final count shows it updated the
        // new connection rather than creating another.
        manager->saveToPreferences(record(first));
        manager->saveToPreferences(record(second));
        QVERIFY(waitFor([&] { return first->calls == 1 && second->calls == 1; }));
        QCOMPARE(first->error, std::nullopt);
        QCOMPARE(second->error, std::nullopt);
        QCOMPARE(NetworkManagerMock::connections().size(), 1);
    }

    void startIsAcceptedBeforeItsFirstStatusChange()
    {
        saveApplicationProfile();
        StatusRecorder recorder(manager->connection());
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        // Status changes are delivered later from the mock, never inside startVPNTunnel, so
        // nothing is recorded yet.
        QVERIFY(recorder.statuses.isEmpty());
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
        QCOMPARE(recorder.statuses.first(), Status::connecting);
    }

    void saveWithoutProtocolOrProfileCreatesNothing()
    {
        // With no protocol and nothing saved, there is nothing to write, so the save must fail and
        // leave no connection behind.
        VPNTestProfiles::fill(*manager, std::nullopt);
        const auto saved = save(*manager);
        QVERIFY(saved->error);
        QCOMPARE(saved->error->domain, NEVPNError::domain());
        QCOMPARE(saved->error->code, qint64(NEVPNError::configurationInvalid));
        QVERIFY(profilePath().isEmpty());
    }

    void saveWithoutProtocolKeepsTheSavedProtocol()
    {
        saveApplicationProfile();
        const auto protocol = manager->protocolConfiguration();

        // This manager never loaded and has no protocol, yet it may still save its other settings
        // over the stored profile.
        NetworkManagerVPNManager unloaded;
        unloaded.setOnDemandEnabled(false);
        unloaded.setLocalizedDescription(QStringLiteral("Korvane"));
        unloaded.setEnabled(true);
        QCOMPARE(save(unloaded)->error, std::nullopt);

        NetworkManagerVPNManager fresh;
        QCOMPARE(load(fresh)->error, std::nullopt);
        QCOMPARE(fresh.protocolConfiguration(), protocol);
        QVERIFY(!fresh.isOnDemandEnabled());
    }

    void saveAgainReplacesTheOneConnection()
    {
        saveApplicationProfile();
        auto protocol = *manager->protocolConfiguration();
        protocol.serverAddress = QStringLiteral("fr1.vpn.example");
        // Dropping the reference must remove its user-data key, not leave the old value in place.
        protocol.passwordReference.reset();
        manager->setProtocolConfiguration(protocol);
        manager->setOnDemandEnabled(false);
        QCOMPARE(save(*manager)->error, std::nullopt);

        const QString path = profilePath();
        QVERIFY(!path.isEmpty());
        QCOMPARE(NetworkManagerMock::settingStrings(path, "vpn", "data").value("address"), QStringLiteral("192.0.2.20"));
        QVERIFY(!NetworkManagerMock::settingStrings(path, "user", "data").contains("korvane.password-reference"));

        // Loading right after the save, in the same manager, reads what was just written.
        manager->setOnDemandEnabled(true);
        QCOMPARE(load(*manager)->error, std::nullopt);
        QCOMPARE(manager->protocolConfiguration(), std::optional(protocol));
        QCOMPARE(manager->isOnDemandEnabled(), false);
    }

    void loadWithoutProfileGivesNoProtocolAndNoError()
    {
        // Filled first, so a load that kept in-memory values when nothing is saved would fail the
        // checks below.
        VPNTestProfiles::fill(*manager, VPNTestProfiles::applicationProtocol(reference));
        StatusRecorder recorder(manager->connection());
        const auto loaded = load(*manager);
        QCOMPARE(loaded->error, std::nullopt);
        QCOMPARE(manager->protocolConfiguration(), std::nullopt);
        QVERIFY(manager->onDemandRules().isEmpty());
        QVERIFY(!manager->isOnDemandEnabled());
        QCOMPARE(manager->connection()->status(), Status::invalid);
        // With nothing saved, the load must not announce any status change.
        QVERIFY(recorder.statuses.isEmpty());
    }

    void statusIsInvalidUntilTheProfileIsLoaded()
    {
        // The profile as the user's disconnect leaves it: on-demand off.
        VPNTestProfiles::fill(*manager, VPNTestProfiles::applicationProtocol(reference));
        manager->setOnDemandEnabled(false);
        QCOMPARE(save(*manager)->error, std::nullopt);
        NetworkManagerVPNManager other;
        StatusRecorder recorder(other.connection());
        QCOMPARE(other.connection()->status(), Status::invalid);
        // Before any load the start is refused as connectionFailed. This differs from
        // startWithoutASavedProfileFails, where a finished load that found nothing gives
        // configurationInvalid.
        auto started = other.connection()->startVPNTunnel();
        QVERIFY(started);
        QCOMPARE(started->domain, NEVPNError::domain());
        QCOMPARE(started->code, qint64(NEVPNError::connectionFailed));
        QCOMPARE(load(other)->error, std::nullopt);
        QCOMPARE(other.connection()->status(), Status::disconnected);
        // On-demand is off in the saved profile, so the load reports only disconnected, not
        // reasserting as in loadInAFreshManagerGivesBackEveryField.
        QCOMPARE(recorder.statuses, QList<Status>{Status::disconnected});
    }

    void startWithoutASavedProfileFails()
    {
        QCOMPARE(load(*manager)->error, std::nullopt);
        const auto started = manager->connection()->startVPNTunnel();
        QVERIFY(started);
        QCOMPARE(started->code, qint64(NEVPNError::configurationInvalid));
        QVERIFY(NetworkManagerMock::activeConnections().isEmpty());
    }

    void startStepsThroughConnectingToConnected()
    {
        saveApplicationProfile();
        StatusRecorder recorder(manager->connection());
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
        QCOMPARE(recorder.statuses, (QList<Status>{Status::connecting, Status::connected}));
        QCOMPARE(NetworkManagerMock::activeConnections().size(), 1);
        // The agent was asked once, as NetworkManager asks for existing secrets (user-requested,
        // no interaction), and answered with the password the reference resolves to.
        QCOMPARE(NetworkManagerMock::secretRequestFlags(), QList<uint>{NM_SECRET_AGENT_GET_SECRETS_FLAG_USER_REQUESTED});
        // The agent answered with the password the keychain holds for the stored reference.
        QCOMPARE(NetworkManagerMock::lastVpnSecrets(), (Strings{{"password", "s3cret"}}));
        QVERIFY(NetworkManagerMock::secretAgents().values().contains("io.korvane.linux"));
        // A second start while up changes nothing.
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        QTest::qWait(100);
        QCOMPARE(NetworkManagerMock::activeConnections().size(), 1);
        QCOMPARE(recorder.statuses.size(), 2);
    }

    void activationFailsWithoutAResolvablePassword_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("no reference in the profile") << "no reference";
        QTest::newRow("reference to a missing item") << "missing item";
        QTest::newRow("keychain refuses") << "keychain refuses";
    }

    void activationFailsWithoutAResolvablePassword()
    {
        QFETCH(QString, cause);
        auto protocol = VPNTestProfiles::applicationProtocol(reference);
        if (cause == "no reference")
            protocol.passwordReference.reset();
        if (cause == "missing item")
            protocol.passwordReference = QByteArray("/fake/item/404");
        // Without the kill switch and on-demand connection (tst_killswitch): the block would
        // print why it cannot resolve the test's server, and on-demand would show the failed
        // tunnel as reasserting on its way back.
        protocol.includeAllNetworks = false;
        VPNTestProfiles::fill(*manager, protocol);
        manager->setOnDemandEnabled(false);
        QCOMPARE(save(*manager)->error, std::nullopt);
        // Set after the save, so only the lookup at activation fails and the save itself still
        // succeeds.
        if (cause == "keychain refuses")
            keychain->failWith = KeychainBackend::InteractionNotAllowed;

        StatusRecorder recorder(manager->connection());
        // Started before the tunnel so that it catches the failure line printed when the
        // activation ends.
        StdoutCapture output;
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        QVERIFY(waitUntilEnded(recorder));
        // NetworkManager ends the activation (State deactivated, then VPN failed) without a
        // disconnecting step in between.
        QCOMPARE(recorder.statuses, (QList<Status>{Status::connecting, Status::disconnected}));
        // An empty map: the agent sent no password on either request.
        QCOMPARE(NetworkManagerMock::lastVpnSecrets(), Strings{});
        QCOMPARE(manager->connection()->status(), Status::disconnected);
        // Asked for existing secrets and then interactively, the agent has none either time.
        QCOMPARE(NetworkManagerMock::secretRequestFlags(),
                 (QList<uint>{NM_SECRET_AGENT_GET_SECRETS_FLAG_USER_REQUESTED,
                              NM_SECRET_AGENT_GET_SECRETS_FLAG_USER_REQUESTED | NM_SECRET_AGENT_GET_SECRETS_FLAG_ALLOW_INTERACTION}));
        // Compared as a whole list, so exactly one line must be printed.
        QCOMPARE(output.lines(), QStringList{"The VPN connection failed: no VPN password was available (reason 9)"});
    }

    void refusedLoginEndsDisconnected()
    {
        // The reference still resolves, now to a different password. The agent answers, and the
        // failure comes from the refused log-in rather than a missing secret.
        keychain->update(QStringLiteral("io.korvane.linux"), QStringLiteral("vpnPassword"), "wrong");
        auto protocol = VPNTestProfiles::applicationProtocol(reference);
        protocol.includeAllNetworks = false; // see above
        VPNTestProfiles::fill(*manager, protocol);
        manager->setOnDemandEnabled(false);
        QCOMPARE(save(*manager)->error, std::nullopt);
        StatusRecorder recorder(manager->connection());
        StdoutCapture output;
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        QVERIFY(waitUntilEnded(recorder));
        QCOMPARE(recorder.statuses, (QList<Status>{Status::connecting, Status::disconnected}));
        QCOMPARE(NetworkManagerMock::lastVpnSecrets(), (Strings{{"password", "wrong"}}));
        QCOMPARE(output.lines(), QStringList{"The VPN connection failed: the VPN server refused the log-in (reason 10)"});
    }

    void stopEndsDisconnected()
    {
        connectTunnel();
        // Created after the tunnel is up, so it records only the transitions the stop causes.
        StatusRecorder recorder(manager->connection());
        StdoutCapture output;
        manager->connection()->stopVPNTunnel();
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::disconnected; }));
        QCOMPARE(recorder.statuses, (QList<Status>{Status::disconnecting, Status::disconnected}));
        // The status can reach disconnected before the mock drops the active connection, so that
        // is awaited separately.
        QVERIFY(waitFor([] { return NetworkManagerMock::activeConnections().isEmpty(); }));
        // Stopping while down asks nothing and changes nothing.
        manager->connection()->stopVPNTunnel();
        QTest::qWait(100);
        QCOMPARE(recorder.statuses.size(), 2);
        // A requested stop is no failure.
        QCOMPARE(output.lines(), QStringList{});
    }

    void stopRightAfterStartTakesTheTunnelDown()
    {
        saveApplicationProfile();
        StatusRecorder recorder(manager->connection());
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        // Issued with no wait, while the activation is still in progress, so the stop must also
        // cancel a pending activation.
        manager->connection()->stopVPNTunnel();
        QVERIFY(waitFor([&] {
            return manager->connection()->status() == Status::disconnected && NetworkManagerMock::activeConnections().isEmpty();
        }));
        QCOMPARE(recorder.statuses.first(), Status::connecting);
        // The tunnel must never be reported as up at any point.
        QVERIFY(!recorder.statuses.contains(Status::connected));
    }

    void removeDeletesTheConnection_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("tunnel down") << false;
        QTest::newRow("tunnel up") << true;
    }

    void removeDeletesTheConnection()
    {
        QFETCH(bool, connected);
        // Both rows remove the profile: one with the tunnel down, one with it still active, so
        // removal must also end the activation.
        if (connected)
            connectTunnel();
        else
            saveApplicationProfile();
        StdoutCapture output;
        QCOMPARE(remove(*manager)->error, std::nullopt);
        QVERIFY(NetworkManagerMock::connections().isEmpty());
        QVERIFY(waitFor([] { return NetworkManagerMock::activeConnections().isEmpty(); }));
        QCOMPARE(output.lines(), QStringList{}); // the tunnel ended because the profile was removed
        // With no profile left, the status goes back to invalid, as before any load.
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::invalid; }));

        // A fresh manager confirms the profile is gone from the settings, not only from this
        // manager's state.
        NetworkManagerVPNManager fresh;
        QCOMPARE(load(fresh)->error, std::nullopt);
        QCOMPARE(fresh.protocolConfiguration(), std::nullopt);
    }

    void removeWithoutProfileReportsConfigurationInvalid()
    {
        const auto removed = remove(*manager);
        QVERIFY(removed->error);
        QCOMPARE(removed->error->domain, QStringLiteral("NEVPNErrorDomain"));
        QCOMPARE(removed->error->code, qint64(NEVPNError::configurationInvalid));
        QCOMPARE(removed->error->description, QStringLiteral("The VPN configuration is invalid: no profile is saved."));
    }

    void refusedSaveReportsTheError()
    {
        saveApplicationProfile();
        // Only the update method of the existing connection is replaced, so the save below reaches
        // it and gets a PermissionDenied D-Bus error.
        NetworkManagerMock::replaceMethod(profilePath(), "org.freedesktop.NetworkManager.Settings.Connection", "Update2",
                                          "a{sa{sv}}ua{sv}", "a{sv}",
                                          "raise dbus.exceptions.DBusException('refused', "
                                          "name='org.freedesktop.NetworkManager.Settings.PermissionDenied')");
        manager->setOnDemandEnabled(false);
        const auto saved = save(*manager);
        QVERIFY(saved->error);
        QCOMPARE(saved->error->code, qint64(NEVPNError::configurationReadWriteFailed));
        // The description starts with a fixed prefix and then carries the D-Bus error's own
        // message text.
        QVERIFY2(saved->error->description.startsWith("Could not save the VPN profile: ")
                     && saved->error->description.contains("refused"),
                 qPrintable(saved->error->description));
    }
};

// Runs without a GUI. The tests depend on the core event loop, which waitFor and qWait spin, to
// deliver the mock's D-Bus signals.
QTEST_GUILESS_MAIN(TestNetworkManagerVPNManager)
#include "tst_networkmanagervpnmanager.moc"
