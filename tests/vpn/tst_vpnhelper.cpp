/*
 * Tests VPNHelper's shared instance, its status reading, stopTunnel and removeVPNProfile. Each
 * test installs a shared NEVPNManager and then drives VPNHelper::shared(): either the real
 * NetworkManagerVPNManager over the dbusmock NetworkManager, or the in-memory FakeVPNManager,
 * which records saves, stops and removes. init resets the mock, installs the keychain, kill-switch
 * and resolver fakes and clears the helper's manager. cleanup uninstalls all of them, so no test
 * sees a manager or profile left by another. Saves, stops and removals finish asynchronously, so
 * results are collected through await() and waitFor() rather than read right after the call.
 */
#include "core/vpn/VPNHelper.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NEVPNError.h"
#include "platform/vpn/NetworkManagerVPNManager.h"
#include "support/FakeHostResolver.h"
#include "support/FakeKillSwitchBlock.h"
#include "support/FakeVPNManager.h"
#include "support/NetworkManagerMock.h"
#include "support/StdoutCapture.h"
#include "vpn/VPNTestProfiles.h"
#include "vpn/VPNTestSupport.h"

#include <QtTest>

using namespace VPNTestSupport;
using Status = NEVPNStatus;

// VPNHelper's status, stop and removal: against NetworkManager (dbusmock) through the real
// manager, and against the in-memory fake where a decision is checked on its own.
class TestVPNHelper : public QObject
{
    Q_OBJECT

    QByteArray reference;

    // The helper is a process-wide singleton, so its manager survives from one test to the next;
    // init and cleanup both reset it with setManager(nullptr).
    static VPNHelper &helper() { return VPNHelper::shared(); }

    // Ownership moves into the shared slot. The returned raw pointer is only valid while that
    // manager stays installed, that is, until cleanup installs nullptr or another install replaces
    // it.
    static NetworkManagerVPNManager *installNetworkManager()
    {
        auto manager = std::make_unique<NetworkManagerVPNManager>();
        auto *raw = manager.get();
        NEVPNManager::installShared(std::move(manager));
        return raw;
    }

    // Same pattern as installNetworkManager, with the fake, so a test can set its errors and read
    // its counters through the returned pointer.
    static FakeVPNManager *installFake()
    {
        auto manager = std::make_unique<FakeVPNManager>();
        auto *raw = manager.get();
        NEVPNManager::installShared(std::move(manager));
        return raw;
    }

    // The profile as a fresh manager loads it from NetworkManager.
    static std::unique_ptr<NetworkManagerVPNManager> loadedProfile()
    {
        // A separate manager reads what NetworkManager actually stored, independent of whatever
        // the shared manager holds in memory.
        auto fresh = std::make_unique<NetworkManagerVPNManager>();
        const auto loaded = await([&](NEVPNManager::Completion done) { fresh->loadFromPreferences(std::move(done)); });
        // A load error is only warned about, so the test fails on its own comparisons of the
        // returned profile.
        if (loaded->error)
            qWarning("load: %s", qPrintable(loaded->error->localizedDescription()));
        return fresh;
    }

    // Saves the application profile with `manager` and brings the tunnel up.
    void connect(NEVPNManager &manager)
    {
        // reference is the keychain item set up in init, so the saved protocol carries a valid
        // password reference.
        VPNTestProfiles::fill(manager, VPNTestProfiles::applicationProtocol(reference));
        QCOMPARE(await([&](NEVPNManager::Completion done) { manager.saveToPreferences(std::move(done)); })->error, std::nullopt);
        QCOMPARE(manager.connection()->startVPNTunnel(), std::nullopt);
        QVERIFY(waitFor([&] { return manager.connection()->status() == Status::connected; }));
    }

    // Reads the on-demand flag straight from the mock's stored settings. With zero or several
    // connections it returns an empty string, so a missing or duplicated profile fails any
    // comparison against "true" or "false".
    static QString onDemandSaved()
    {
        const QStringList paths = NetworkManagerMock::connections();
        return paths.size() == 1 ? NetworkManagerMock::settingStrings(paths.first(), "user", "data").value("korvane.on-demand-enabled")
                                 : QString();
    }

private Q_SLOTS:
    void init()
    {
        NetworkManagerMock::reset();
        // Keeps the password's keychain reference for the profiles built from
        // VPNTestProfiles::applicationProtocol.
        reference = installKeychainWithVpnPassword();
        FakeKillSwitchBlock::install();
        // The profile's server name resolves to a fixed test address, so no real lookup takes
        // place.
        FakeHostResolver::install()->setAddresses(QStringLiteral("de1.vpn.example"), {QStringLiteral("192.0.2.10")});
        // Clears any manager a previous test left in the helper.
        helper().setManager(nullptr);
    }

    void cleanup()
    {
        helper().setManager(nullptr);
        NEVPNManager::installShared(nullptr);
        KeychainBackend::install(nullptr);
        KillSwitchBlock::installShared(nullptr);
        HostResolver::installShared(nullptr);
    }

    void sharedIsOneInstance()
    {
        QCOMPARE(&VPNHelper::shared(), &VPNHelper::shared());
        // The helper holds no manager until some call sets one.
        QCOMPARE(helper().manager(), nullptr);
    }

    void currentStatusReadsTheSharedManager()
    {
        FakeVPNManager *fake = installFake();
        fake->fakeConnection()->setStatus(Status::reasserting, false);
        // currentStatus reports the shared manager's connection status (reasserting here) but does
        // not adopt that manager, as the next check confirms.
        QCOMPARE(helper().currentStatus(), Status::reasserting);
        QCOMPARE(helper().manager(), nullptr);
    }

    void stopTunnelBeforeAnyLoadSwitchesOffOnlyOnDemand()
    {
        {
            // This manager is destroyed at the end of the block, so the shared manager installed
            // afterwards starts with nothing loaded in memory.
            NetworkManagerVPNManager other;
            VPNTestProfiles::fill(other, VPNTestProfiles::applicationProtocol(reference));
            QCOMPARE(await([&](NEVPNManager::Completion done) { other.saveToPreferences(std::move(done)); })->error, std::nullopt);
        }
        // The saved profile has on-demand on before stopTunnel runs.
        QCOMPARE(onDemandSaved(), QStringLiteral("true"));
        NetworkManagerVPNManager *shared = installNetworkManager();

        StdoutCapture capture;
        helper().stopTunnel();
        // stopTunnel adopts the shared manager when the helper has none.
        QCOMPARE(helper().manager(), shared);
        // The save completes asynchronously, so the stored flag is polled.
        QVERIFY(waitFor([] { return onDemandSaved() == QStringLiteral("false"); }));
        // A successful stop prints nothing.
        QCOMPARE(capture.text(), QString());

        // Only on-demand was switched off: the saved protocol (and its include-all-networks)
        // is kept, since the shared manager held none in memory.
        const auto saved = loadedProfile();
        QCOMPARE(saved->protocolConfiguration(), std::optional(VPNTestProfiles::applicationProtocol(reference)));
        QVERIFY(saved->protocolConfiguration()->includeAllNetworks);
        QVERIFY(!saved->isOnDemandEnabled());
        QVERIFY(saved->onDemandRules().isEmpty());
    }

    void stopTunnelSwitchesOffBothSettingsAndStopsTheTunnel()
    {
        NetworkManagerVPNManager *shared = installNetworkManager();
        connect(*shared);
        // Records each status change from here on, so the exact sequence disconnecting,
        // disconnected can be compared.
        StatusRecorder recorder(shared->connection());

        helper().stopTunnel();
        QVERIFY(waitFor([&] { return shared->connection()->status() == Status::disconnected; }));
        QCOMPARE(recorder.statuses, (QList<Status>{Status::disconnecting, Status::disconnected}));

        const auto saved = loadedProfile();
        QVERIFY(saved->protocolConfiguration());
        // After a stop, include-all-networks is saved off while exclude-local-networks and the
        // server address keep their values.
        QVERIFY(!saved->protocolConfiguration()->includeAllNetworks);
        QVERIFY(saved->protocolConfiguration()->excludeLocalNetworks);
        QCOMPARE(saved->protocolConfiguration()->serverAddress, std::optional<QString>("de1.vpn.example"));
        QVERIFY(!saved->isOnDemandEnabled());
        // The single connect rule stays saved even though on-demand is off.
        QCOMPARE(saved->onDemandRules(), QList<NEOnDemandRuleConnect>{NEOnDemandRuleConnect{0}});
    }

    void stopTunnelWhileDownStillSavesAndAsksToStop()
    {
        FakeVPNManager *fake = installFake();
        fake->setOnDemandEnabled(true);
        fake->setProtocolConfiguration(VPNTestProfiles::applicationProtocol(reference));
        // The tunnel is already down. stopTunnel still saves once and still asks the connection to
        // stop once.
        fake->fakeConnection()->setStatus(Status::disconnected, false);

        helper().stopTunnel();
        QVERIFY(waitFor([&] { return fake->fakeConnection()->stops == 1; }));
        QCOMPARE(fake->saves.size(), 1);
        QVERIFY(!fake->saves.first().onDemandEnabled);
        QVERIFY(!fake->saves.first().protocol->includeAllNetworks);
        QVERIFY(fake->saves.first().protocol->excludeLocalNetworks);
    }

    void stopTunnelOnAFailingSavePrintsAndDoesNotStop()
    {
        FakeVPNManager *fake = installFake();
        // A failing save ends the stop on one printed line that carries the error's localized
        // description.
        fake->saveError = Error{QStringLiteral("NEVPNErrorDomain"), 5, QStringLiteral("The profile could not be written.")};
        StdoutCapture capture;
        helper().stopTunnel();
        QVERIFY(waitFor([&] { return !capture.lines().isEmpty(); }));
        QCOMPARE(capture.lines(), QStringList{"Failed to load VPN Preferences: The profile could not be written."});
        // No stop is requested after the save fails.
        QCOMPARE(fake->fakeConnection()->stops, 0);
    }

    void stopTunnelOnARefusedSaveLeavesTheTunnelUp()
    {
        NetworkManagerVPNManager *shared = installNetworkManager();
        connect(*shared);
        // The connection's Update2 method is made to raise PermissionDenied, so NetworkManager
        // refuses the save that stopTunnel attempts.
        NetworkManagerMock::replaceMethod(NetworkManagerMock::connections().value(0),
                                          "org.freedesktop.NetworkManager.Settings.Connection", "Update2", "a{sa{sv}}ua{sv}",
                                          "a{sv}",
                                          "raise dbus.exceptions.DBusException('refused', "
                                          "name='org.freedesktop.NetworkManager.Settings.PermissionDenied')");
        StdoutCapture capture;
        helper().stopTunnel();
        QVERIFY(waitFor([&] { return !capture.lines().isEmpty(); }));
        QCOMPARE(capture.lines().size(), 1);
        // The message prefix is fixed and the rest comes from the D-Bus error; the full output is
        // shown if the check fails.
        QVERIFY2(capture.lines().first().startsWith("Failed to load VPN Preferences: Could not save the VPN profile: "),
                 qPrintable(capture.text()));
        // Gives any stray stop time to take effect before checking that the tunnel is still
        // connected and still active.
        QTest::qWait(200);
        QCOMPARE(shared->connection()->status(), Status::connected);
        QCOMPARE(NetworkManagerMock::activeConnections().size(), 1);
    }

    void removeVPNProfileDeletesTheProfileOnce()
    {
        NetworkManagerVPNManager *shared = installNetworkManager();
        connect(*shared);
        // removeVPNProfile adopts the shared manager, loads the profile and deletes it, leaving no
        // connection in the mock.
        const auto removed = await([](NEVPNManager::Completion done) { helper().removeVPNProfile(std::move(done)); });
        QCOMPARE(removed->error, std::nullopt);
        QCOMPARE(helper().manager(), shared);
        QVERIFY(NetworkManagerMock::connections().isEmpty());
        // The wait lets a second, late completion show up; calls must still be 1.
        QTest::qWait(100);
        QCOMPARE(removed->calls, 1);
    }

    void removeVPNProfileWithoutProfileReportsTheRemovalError()
    {
        installNetworkManager();
        const auto removed = await([](NEVPNManager::Completion done) { helper().removeVPNProfile(std::move(done)); });
        QVERIFY(removed->error);
        // With no stored profile, the removal fails with configurationInvalid, and the completion
        // is still called exactly once.
        QCOMPARE(removed->error->code, qint64(NEVPNError::configurationInvalid));
        QTest::qWait(100);
        QCOMPARE(removed->calls, 1);
    }

    void removeVPNProfileReportsALoadErrorWithoutRemoving()
    {
        FakeVPNManager *fake = installFake();
        fake->stored = FakeVPNManager::Profile{};
        // A load error is passed through to the completion unchanged, and the stored profile is
        // not removed.
        fake->loadError = Error{QStringLiteral("NEVPNErrorDomain"), 5, QStringLiteral("NetworkManager is not running.")};
        const auto removed = await([](NEVPNManager::Completion done) { helper().removeVPNProfile(std::move(done)); });
        QCOMPARE(removed->error, fake->loadError);
        QCOMPARE(fake->removes, 0);
        QVERIFY(fake->stored);
        QTest::qWait(50);
        QCOMPARE(removed->calls, 1);
    }

    void removeVPNProfileKeepsTheManagerAlreadySet()
    {
        FakeVPNManager kept;
        kept.stored = FakeVPNManager::Profile{};
        FakeVPNManager *shared = installFake();
        // A manager that is already set wins over the shared one: only kept is loaded and removed.
        helper().setManager(&kept);
        const auto removed = await([](NEVPNManager::Completion done) { helper().removeVPNProfile(std::move(done)); });
        QCOMPARE(removed->error, std::nullopt);
        QCOMPARE(helper().manager(), &kept);
        QCOMPARE(kept.removes, 1);
        QCOMPARE(shared->removes, 0);
        // kept lives on the stack, so it is cleared from the helper before it goes out of scope.
        helper().setManager(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestVPNHelper)
#include "tst_vpnhelper.moc"
