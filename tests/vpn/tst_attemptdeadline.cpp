#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/NetworkManagerVPNManager.h"
#include "support/FakeKillSwitchBlock.h"
#include "support/FakeNetworkConnectivity.h"
#include "support/ManualReconnectTimer.h"
#include "support/NetworkManagerMock.h"
#include "support/StdoutCapture.h"
#include "vpn/VPNTestProfiles.h"
#include "vpn/VPNTestSupport.h"

#include <QtTest>

using namespace VPNTestSupport;
using Status = NEVPNStatus;

namespace {
// NMActiveConnectionState activating
constexpr uint activating = 1;
const QString endedLine = QStringLiteral("The VPN connection failed: it was not up within 20 s, so the attempt was ended");

// The active connection of our profile in NetworkManager, or empty.
QString profileActive()
{
    for (const QString &active : NetworkManagerMock::activeConnections()) {
        const QString connection = NetworkManagerMock::activeConnectionOf(active);
        if (!connection.isEmpty() && NetworkManagerMock::settingText(connection, QStringLiteral("connection"), QStringLiteral("uuid")) == NetworkManagerProfile::uuid())
            return active;
    }
    return {};
}
} // namespace

// The deadline of the application's own attempts, against NetworkManager's D-Bus API
// (dbusmock), with an activation that never leaves "activating" as NetworkManager's does when
// it waits for a VPN service that has already given up. Time (the deadline, the on-demand
// back-off) is run by the test.
class TestAttemptDeadline : public QObject
{
    Q_OBJECT

    QByteArray reference;
    NetworkManagerVPNManager *manager = nullptr;
    ManualReconnectTimer *backOff = nullptr;
    ManualReconnectTimer *deadline = nullptr;

    // Saves the profile (on-demand as the kill switch, as the application does).
    void save(bool killSwitch)
    {
        auto protocol = VPNTestProfiles::applicationProtocol(reference);
        protocol.serverAddress = protocol.remoteIdentifier = QStringLiteral("198.18.0.10");
        protocol.includeAllNetworks = killSwitch;
        VPNTestProfiles::fill(*manager, protocol);
        manager->setOnDemandEnabled(killSwitch);
        QCOMPARE(await([&](NEVPNManager::Completion done) { manager->saveToPreferences(std::move(done)); })->error, std::nullopt);
        QVERIFY(waitFor([&] { return status() == Status::disconnected; }));
    }

    void saveAndStart(bool killSwitch)
    {
        save(killSwitch);
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
    }

    Status status() const { return manager->connection()->status(); }

    // Waits until NetworkManager holds the attempt in "activating" with the deadline running.
    bool stalled()
    {
        return waitFor([&] {
            const QString active = profileActive();
            return !active.isEmpty() && deadline->isActive() && status() == Status::connecting
                && NetworkManagerMock::activeConnectionState(active) == activating;
        });
    }

private Q_SLOTS:
    void init()
    {
        NetworkManagerMock::reset();
        reference = installKeychainWithVpnPassword();
        FakeKillSwitchBlock::install();
        FakeNetworkConnectivity::install();
        auto shared = std::make_unique<NetworkManagerVPNManager>();
        manager = shared.get();
        auto manualBackOff = std::make_unique<ManualReconnectTimer>();
        backOff = manualBackOff.get();
        manager->onDemandReconnector().setTimer(std::move(manualBackOff));
        auto manualDeadline = std::make_unique<ManualReconnectTimer>();
        deadline = manualDeadline.get();
        manager->setAttemptDeadlineTimer(std::move(manualDeadline));
        NEVPNManager::installShared(std::move(shared));
    }

    void cleanup()
    {
        NetworkManagerMock::stallVpnActivations(false);
        NEVPNManager::installShared(nullptr);
        KillSwitchBlock::installShared(nullptr);
        NetworkConnectivity::installShared(nullptr);
        KeychainBackend::install(nullptr);
    }

    void anAttemptThatComesUpInTimeIsLeftUp()
    {
        saveAndStart(false);
        QVERIFY(waitFor([&] { return status() == Status::connected; }));
        QCOMPARE(deadline->delays, QList<int>{20000});
        QVERIFY(!deadline->isActive());
    }

    void theUsersConnectNotUpAtItsDeadlineIsEndedAndShowsDisconnected()
    {
        NetworkManagerMock::stallVpnActivations(true);
        save(false);
        StatusRecorder recorder(manager->connection());
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        QVERIFY(stalled());
        QCOMPARE(deadline->delays, QList<int>{20000});

        QStringList printed;
        {
            StdoutCapture output; // (it also holds QtTest's own output: checked after it ends)
            deadline->elapse();
            waitFor([&] { return profileActive().isEmpty() && status() == Status::disconnected; });
            printed = output.lines();
        }
        QVERIFY(profileActive().isEmpty());
        QCOMPARE(status(), Status::disconnected);
        QCOMPARE(recorder.statuses, (QList<Status>{Status::connecting, Status::disconnecting, Status::disconnected}));
        QCOMPARE(printed, QStringList{endedLine});
        // Without on-demand connection nothing starts it again.
        QTest::qWait(100);
        QVERIFY(backOff->delays.isEmpty());
        QVERIFY(profileActive().isEmpty());
    }

    void anOnDemandAttemptNotUpAtItsDeadlineIsEndedAndTheNextFollowsTheBackOff()
    {
        saveAndStart(true);
        QVERIFY(waitFor([&] { return status() == Status::connected; }));
        StatusRecorder recorder(manager->connection());

        // The tunnel drops while the server stays out of reach: every attempt hangs.
        NetworkManagerMock::stallVpnActivations(true);
        NetworkManagerMock::deactivate(profileActive());
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY(waitFor([&] { return backOff->isActive(); }));
            backOff->elapse();
            QVERIFY(stalled());
            deadline->elapse();
            QVERIFY(waitFor([&] { return profileActive().isEmpty() && status() == Status::reasserting; }));
        }
        QVERIFY(waitFor([&] { return backOff->isActive(); }));
        // At once after the drop, then 1, 2 and 4 s after each attempt that was ended.
        QCOMPARE(backOff->delays, (QList<int>{0, 1000, 2000, 4000}));

        // The server is back: the next attempt comes up and is left up.
        NetworkManagerMock::stallVpnActivations(false);
        backOff->elapse();
        QVERIFY(waitFor([&] { return status() == Status::connected; }));
        QVERIFY(!deadline->isActive());
        QCOMPARE(deadline->delays, (QList<int>{20000, 20000, 20000, 20000, 20000}));

        // What the screen showed all the way.
        const QList<Status> ended{Status::disconnecting, Status::reasserting};
        const QList<Status> expected = ended + QList<Status>{Status::connecting} + ended + QList<Status>{Status::connecting} + ended
            + QList<Status>{Status::connecting} + ended + QList<Status>{Status::connecting, Status::connected};
        QCOMPARE(recorder.statuses, expected);
    }

    void theUsersStopDuringAnAttemptEndsItsDeadline()
    {
        NetworkManagerMock::stallVpnActivations(true);
        saveAndStart(true);
        QVERIFY(stalled());
        manager->setOnDemandEnabled(false);
        QCOMPARE(await([&](NEVPNManager::Completion done) { manager->saveToPreferences(std::move(done)); })->error, std::nullopt);
        manager->connection()->stopVPNTunnel();
        QVERIFY(waitFor([&] { return profileActive().isEmpty() && status() == Status::disconnected; }));
        QVERIFY(!deadline->isActive());
        QVERIFY(backOff->delays.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAttemptDeadline)
#include "tst_attemptdeadline.moc"
