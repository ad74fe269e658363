/*
 * Drives NetworkManagerVPNManager and NetworkManagerKillSwitchBlock against the NetworkManager
 * mock, then checks what the mock holds: the block's settings and routes, when it is raised and
 * lifted, and on-demand reconnection with its back-off. init installs fakes for the keychain,
 * connectivity and host resolution, plus a manual reconnect timer. With that timer, each test
 * decides when a retry fires by calling elapse(); cleanup uninstalls everything. The helpers look
 * connections up by UUID and turn the mock's route text into subnets that addresses are tested
 * against.
 */
#include "core/vpn/VPNHelper.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NetworkManagerKillSwitchBlock.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/NetworkManagerVPNManager.h"
#include "platform/vpn/TrafficSelectors.h"
#include "support/FakeHostResolver.h"
#include "support/FakeKeychainBackend.h"
#include "support/FakeNetworkConnectivity.h"
#include "support/ManualReconnectTimer.h"
#include "support/NetworkManagerMock.h"
#include "support/StdoutCapture.h"
#include "vpn/VPNTestProfiles.h"
#include "vpn/VPNTestSupport.h"

#include <QtTest>

#include <unistd.h>

using namespace VPNTestSupport;
using Status = NEVPNStatus;

namespace {
constexpr const char *server = "198.18.0.10";
// init maps this name to server in the fake resolver.
constexpr const char *serverName = "vpn.korvane.test";

// Searches the mock's saved connections in order by their connection uuid setting. It returns
// empty when none matches, which is how the tests tell that the block or the profile is gone.
QString pathOf(const QString &uuid)
{
    for (const QString &path : NetworkManagerMock::connections()) {
        if (NetworkManagerMock::settingText(path, "connection", "uuid") == uuid)
            return path;
    }
    return {};
}

QString blockPath()
{
    return pathOf(NetworkManagerKillSwitchBlock::uuid());
}

bool isActive(const QString &connectionPath)
{
    // An empty path, as blockPath gives for a missing block, is never active.
    if (connectionPath.isEmpty())
        return false;
    for (const QString &active : NetworkManagerMock::activeConnections()) {
        if (NetworkManagerMock::activeConnectionOf(active) == connectionPath)
            return true;
    }
    return false;
}

// Like isActive, but returns the active connection's path, which NetworkManagerMock::deactivate
// takes; empty when the connection is not active.
QString activeOf(const QString &connectionPath)
{
    for (const QString &active : NetworkManagerMock::activeConnections()) {
        if (NetworkManagerMock::activeConnectionOf(active) == connectionPath)
            return active;
    }
    return {};
}

QList<TrafficSelectors::Subnet> parse(const QStringList &routes)
{
    QList<TrafficSelectors::Subnet> result;
    for (const QString &route : routes)
        result.append(QHostAddress::parseSubnet(route.section(QLatin1Char(' '), 0, 0)));
    return result;
}

// True when any one of the subnets contains the address.
bool covered(const QList<TrafficSelectors::Subnet> &subnets, const char *address)
{
    for (const auto &subnet : subnets) {
        if (QHostAddress(QString::fromLatin1(address)).isInSubnet(subnet))
            return true;
    }
    return false;
}
} // namespace

// The kill switch's block and on-demand reconnection, enforced by the NetworkManager VPN
// manager against NetworkManager's D-Bus API (dbusmock): the block as NetworkManager receives
// it, when it is raised and lifted, and when a tunnel is started again.
class TestKillSwitch : public QObject
{
    Q_OBJECT

    QByteArray reference;
    // These point at objects owned by the installed shared instances or by the manager. init sets
    // them again before each test, and they are not valid after cleanup.
    NetworkManagerVPNManager *manager = nullptr;
    ManualReconnectTimer *timer = nullptr;
    FakeNetworkConnectivity *connectivity = nullptr;
    FakeHostResolver *resolver = nullptr;

    NEVPNProtocolIKEv2 protocol(bool includeAll, bool excludeLocal) const
    {
        // Starts from the application's profile but points the server address and remote
        // identifier at the literal address, so no lookup is involved; includeAll is the kill
        // switch.
        auto p = VPNTestProfiles::applicationProtocol(reference);
        p.serverAddress = QString::fromLatin1(server);
        p.remoteIdentifier = QString::fromLatin1(server);
        p.includeAllNetworks = includeAll;
        p.excludeLocalNetworks = excludeLocal;
        return p;
    }

    // The profile for the server given by name, as the application builds it.
    NEVPNProtocolIKEv2 namedProtocol(bool includeAll, bool excludeLocal) const
    {
        auto p = protocol(includeAll, excludeLocal);
        p.serverAddress = QString::fromLatin1(serverName);
        p.remoteIdentifier = QString::fromLatin1(serverName);
        return p;
    }

    // Saves the profile (on-demand as the kill switch) and brings the tunnel up.
    void connectTunnel(bool killSwitch, bool excludeLocal = false)
    {
        connectTunnelTo(protocol(killSwitch, excludeLocal));
    }

    void connectTunnelTo(const NEVPNProtocolIKEv2 &protocol)
    {
        // The kill switch is read back from includeAllNetworks and on-demand follows it, so one
        // flag sets both.
        const bool killSwitch = protocol.includeAllNetworks;
        VPNTestProfiles::fill(*manager, protocol);
        manager->setOnDemandEnabled(killSwitch);
        // A failing QCOMPARE or QVERIFY here returns only from this helper, not from the test;
        // callers that go on afterwards check QTest::currentTestFailed.
        QCOMPARE(await([&](NEVPNManager::Completion done) { manager->saveToPreferences(std::move(done)); })->error, std::nullopt);
        QCOMPARE(manager->connection()->startVPNTunnel(), std::nullopt);
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
    }

    static QString profilePath() { return pathOf(NetworkManagerProfile::uuid()); }

private Q_SLOTS:
    void init()
    {
        // Every test starts from an empty mock. The fakes are installed before the manager is
        // built and made shared.
        NetworkManagerMock::reset();
        auto keychain = std::make_unique<FakeKeychainBackend>();
        // The item's persistent reference is written into reference, which protocol() gives the
        // profile as its password reference.
        QCOMPARE(keychain->add(QStringLiteral("io.korvane.linux"), QStringLiteral("vpnPassword"), "s3cret", &reference), 0);
        KeychainBackend::install(std::move(keychain));
        KillSwitchBlock::installShared(std::make_unique<NetworkManagerKillSwitchBlock>());
        connectivity = FakeNetworkConnectivity::install();
        resolver = FakeHostResolver::install();
        resolver->setAddresses(QString::fromLatin1(serverName), {QString::fromLatin1(server)});
        auto shared = std::make_unique<NetworkManagerVPNManager>();
        manager = shared.get();
        // The manual timer replaces the reconnector's own timer before the manager is handed over;
        // timer and manager stay as non-owning pointers after the moves.
        auto manual = std::make_unique<ManualReconnectTimer>();
        timer = manual.get();
        manager->onDemandReconnector().setTimer(std::move(manual));
        NEVPNManager::installShared(std::move(shared));
        VPNHelper::shared().setManager(nullptr);
    }

    void cleanup()
    {
        // The helper's manager is cleared before the shared manager is destroyed.
        VPNHelper::shared().setManager(nullptr);
        NEVPNManager::installShared(nullptr);
        KillSwitchBlock::installShared(nullptr);
        NetworkConnectivity::installShared(nullptr);
        HostResolver::installShared(nullptr);
        KeychainBackend::install(nullptr);
    }

    void theBlockIsAnInMemoryTunDeviceRoutingAllButTheExceptions_data()
    {
        QTest::addColumn<bool>("excludeLocal");
        QTest::newRow("local networks through the tunnel") << false;
        QTest::newRow("local networks excluded") << true;
    }
    void theBlockIsAnInMemoryTunDeviceRoutingAllButTheExceptions()
    {
        QFETCH(bool, excludeLocal);
        connectTunnel(true, excludeLocal);
        // The block is waited for rather than assumed to be active once the tunnel shows
        // connected.
        QVERIFY(waitFor([] { return isActive(blockPath()); }));
        const QString path = blockPath();

        QCOMPARE(NetworkManagerMock::settingText(path, "connection", "type"), QStringLiteral("tun"));
        QCOMPARE(NetworkManagerMock::settingText(path, "connection", "id"), QStringLiteral("Korvane kill switch"));
        QCOMPARE(NetworkManagerMock::settingText(path, "connection", "interface-name"), QStringLiteral("korvane-block"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "connection", "autoconnect"), QStringLiteral("false"));
        // Only the current user's name is allowed in the block's permissions.
        QCOMPARE(NetworkManagerMock::settingValueText(path, "connection", "permissions"),
                 QStringLiteral("['user:%1:']").arg(QString::fromUtf8(*NetworkManagerProfile::userName())));
        // Mode tun (1) is the default, which NetworkManager leaves out.
        QCOMPARE(NetworkManagerMock::settingText(path, "tun", "owner"), QString::number(::getuid()));
        // The mode may be absent or given explicitly as 1; both are accepted.
        QVERIFY(QStringList({QString(), QStringLiteral("uint32 1")}).contains(NetworkManagerMock::settingValueText(path, "tun", "mode")));
        // Kept in memory only: a reboot lifts it.
        const uint flags = NetworkManagerMock::saveFlags(path);
        QVERIFY2((flags & 0x2) && !(flags & 0x1), qPrintable(QString::number(flags)));

        // Manual addressing with no gateway and never-default set, so the block adds routes
        // without becoming a default route.
        QCOMPARE(NetworkManagerMock::settingText(path, "ipv4", "method"), QStringLiteral("manual"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv4", "never-default"), QStringLiteral("true"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv4", "gateway"), QString());
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv4", "route-metric"), QStringLiteral("int64 98"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv4", "dns-data"), QStringLiteral("['0.0.0.0']"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv4", "dns-priority"), QStringLiteral("-1400"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv4", "ignore-auto-dns"), QStringLiteral("true"));
        const auto v4 = parse(NetworkManagerMock::routes(path, "ipv4"));
        // The server is left out, so the tunnel's own packets to it are not caught by the block.
        QVERIFY(!covered(v4, server));
        // The server's neighbour and both ends of the address space must fall inside the block's
        // routes.
        for (const char *blocked : {"203.0.113.1", "198.18.0.11", "8.8.8.8", "0.0.0.1", "255.255.255.254"})
            QVERIFY2(covered(v4, blocked), blocked);
        // Private and link-local addresses are covered exactly when local networks are not
        // excluded.
        for (const char *local : {"192.168.77.1", "10.0.0.1", "172.16.5.5", "169.254.3.3"})
            QVERIFY2(covered(v4, local) != excludeLocal, local);
        QVERIFY(!v4.contains(QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/0"))));
        if (!excludeLocal)
            QCOMPARE(v4.size(), 32);

        QCOMPARE(NetworkManagerMock::settingText(path, "ipv6", "method"), QStringLiteral("manual"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv6", "route-metric"), QStringLiteral("int64 95"));
        QCOMPARE(NetworkManagerMock::settingValueText(path, "ipv6", "gateway"), QString());
        const auto v6 = parse(NetworkManagerMock::routes(path, "ipv6"));
        // Global IPv6 addresses are blocked; link-local fe80::1 follows excludeLocal like the IPv4
        // local ranges.
        QVERIFY(covered(v6, "2001:db8::1"));
        QCOMPARE(covered(v6, "fe80::1"), !excludeLocal);

        // Both families' routes live in a table of their own, looked up through a rule of the
        // block's after strongSwan's (priority 220, table 220) and before the main table
        // (32766): no on-link route of the machine's own connections comes first.
        for (const char *family : {"ipv4", "ipv6"}) {
            const QString table = NetworkManagerMock::settingValueText(path, family, "route-table");
            QVERIFY2(table.startsWith(QStringLiteral("uint32 ")), qPrintable(table));
            // The value text reads "uint32 N"; mid(7) skips the seven characters of "uint32 ", so
            // "uint32 1000" gives 1000.
            const uint number = table.mid(7).toUInt();
            // (0 is none, 253 to 255 are the default, main and local tables.)
            QVERIFY2(number != 0 && number != 220 && (number < 253 || number > 255), qPrintable(table));
            const QString rules = NetworkManagerMock::settingValueText(path, family, "routing-rules");
            // Exactly one rule is accepted; its family, priority and table are captured in that
            // order.
            const QRegularExpressionMatch rule =
                QRegularExpression(QStringLiteral("^\\[\\{'family': <(\\d+)>, 'priority': <uint32 (\\d+)>, 'table': <uint32 (\\d+)>\\}\\]$")).match(rules);
            QVERIFY2(rule.hasMatch(), qPrintable(rules));
            QCOMPARE(rule.captured(1).toInt(), qstrcmp(family, "ipv4") == 0 ? AF_INET : AF_INET6);
            QVERIFY2(rule.captured(2).toUInt() > 220 && rule.captured(2).toUInt() < 32766, qPrintable(rules));
            // The rule must point at the same table that holds the routes.
            QCOMPARE(rule.captured(3).toUInt(), number);
        }

        // The tunnel's DNS comes before the block's while the tunnel is up.
        QCOMPARE(NetworkManagerMock::settingValueText(profilePath(), "ipv4", "dns-priority"), QStringLiteral("-1500"));

        // The profile's traffic selectors follow the same setting.
        const auto vpn = NetworkManagerMock::settingStrings(profilePath(), "vpn", "data");
        // value() alone cannot tell a missing key from an empty one, so the next check requires
        // the key to be absent whenever local networks go through the tunnel.
        QCOMPARE(vpn.value("remote-ts"), excludeLocal ? TrafficSelectors::remoteExcludingLocalNetworks() : QString());
        QCOMPARE(vpn.contains("remote-ts"), excludeLocal);
    }

    void theServiceIsExceptedBesideTheServerAndFollowedWhileRaised()
    {
        // Set before connecting, so the block is raised with these exceptions from the start.
        KillSwitchBlock::shared()->setServiceAddresses({QHostAddress(QStringLiteral("192.0.2.44")), QHostAddress(QStringLiteral("2001:db8::44"))});
        connectTunnel(true);
        QVERIFY(waitFor([] { return isActive(blockPath()); }));
        auto v4 = parse(NetworkManagerMock::routes(blockPath(), "ipv4"));
        auto v6 = parse(NetworkManagerMock::routes(blockPath(), "ipv6"));
        QVERIFY(!covered(v4, server) && !covered(v4, "192.0.2.44") && !covered(v6, "2001:db8::44"));
        // Their neighbours stay covered, so each exception is the single address.
        QVERIFY(covered(v4, "192.0.2.45") && covered(v6, "2001:db8::45"));
        // Found elsewhere while the block stands: the block follows, the server stays excepted.
        KillSwitchBlock::shared()->setServiceAddresses({QHostAddress(QStringLiteral("192.0.2.45"))});
        // Routes are rewritten asynchronously, so the test waits until the new address is
        // excepted.
        QVERIFY(waitFor([] { return !covered(parse(NetworkManagerMock::routes(blockPath(), "ipv4")), "192.0.2.45"); }));
        v4 = parse(NetworkManagerMock::routes(blockPath(), "ipv4"));
        v6 = parse(NetworkManagerMock::routes(blockPath(), "ipv6"));
        // The earlier addresses are blocked again, the IPv6 one too since the new list has none,
        // while the server's exception stays.
        QVERIFY(!covered(v4, server) && covered(v4, "192.0.2.44") && covered(v6, "2001:db8::44"));
    }

    void aServerGivenByNameIsConnectedToAndExceptedAtItsResolvedAddress()
    {
        connectTunnelTo(namedProtocol(true, false));
        // Failed checks inside the helper only return from the helper, so the test stops here
        // itself.
        if (QTest::currentTestFailed())
            return;
        // The name is looked up exactly once during the connect.
        QCOMPARE(resolver->lookups, QStringList{QString::fromLatin1(serverName)});
        const auto vpn = NetworkManagerMock::settingStrings(profilePath(), "vpn", "data");
        // NetworkManager's profile dials the resolved address, while the remote identity keeps the
        // name.
        QCOMPARE(vpn.value("address"), QString::fromLatin1(server));
        QCOMPARE(vpn.value("remote-identity"), QString::fromLatin1(serverName));
        QVERIFY(waitFor([] { return isActive(blockPath()); }));
        const auto v4 = parse(NetworkManagerMock::routes(blockPath(), "ipv4"));
        QVERIFY(!covered(v4, server));
        QVERIFY(covered(v4, "198.18.0.11"));

        // Loaded again, the profile names the server as it was given.
        NetworkManagerVPNManager fresh;
        // A second manager that reads the saved profile sees the name, not the resolved address,
        // as the server address.
        QCOMPARE(await([&](NEVPNManager::Completion done) { fresh.loadFromPreferences(std::move(done)); })->error, std::nullopt);
        QCOMPARE(fresh.protocolConfiguration(), std::optional(namedProtocol(true, false)));
    }

    void aServerGivenByNameComesBackAndIsLeftWithoutALookUp()
    {
        connectTunnelTo(namedProtocol(true, false));
        if (QTest::currentTestFailed())
            return;
        // From here on the name resolves nowhere, as while the block sends DNS nowhere.
        resolver->setAddresses(QString::fromLatin1(serverName), {});
        // The lookup count before the drop, to show that the reconnect adds none.
        const qsizetype lookups = resolver->lookups.size();
        NetworkManagerMock::deactivate(activeOf(profilePath()));
        QVERIFY(waitFor([&] { return timer->isActive(); }));
        timer->elapse();
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
        // The reconnect reused the address found earlier instead of resolving the name again.
        QCOMPARE(resolver->lookups.size(), lookups);

        // The user's disconnect saves the profile: the address found before is kept, and the
        // tunnel and the block go.
        StdoutCapture capture;
        VPNHelper::shared().stopTunnel();
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::disconnected && blockPath().isEmpty(); }));
        const QStringList printed = capture.lines();
        // On the save at disconnect the name cannot be resolved, so the profile keeps the earlier
        // address and the printed line says so.
        QCOMPARE(NetworkManagerMock::settingStrings(profilePath(), "vpn", "data").value("address"), QString::fromLatin1(server));
        QVERIFY2(printed.contains(QStringLiteral("The VPN server vpn.korvane.test could not be resolved (Host vpn.korvane.test not "
                                                 "found); its address found before, 198.18.0.10, is kept.")),
                 qPrintable(printed.join(QLatin1Char('\n'))));
    }

    void aServerNameThatDoesNotResolveFailsTheStart_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("excludeLocal");
        QTest::newRow("kill switch on: everything is blocked") << true << false;
        QTest::newRow("kill switch on, local networks excluded") << true << true;
        QTest::newRow("kill switch off: nothing is blocked") << false << false;
    }
    void aServerNameThatDoesNotResolveFailsTheStart()
    {
        QFETCH(bool, killSwitch);
        QFETCH(bool, excludeLocal);
        // An empty address list makes every lookup of the name fail.
        resolver->setAddresses(QString::fromLatin1(serverName), {});
        VPNTestProfiles::fill(*manager, namedProtocol(killSwitch, excludeLocal));
        manager->setOnDemandEnabled(killSwitch);
        QCOMPARE(await([&](NEVPNManager::Completion done) { manager->saveToPreferences(std::move(done)); })->error, std::nullopt);
        // Saved as given: NetworkManager's profile still names the server.
        QCOMPARE(NetworkManagerMock::settingStrings(profilePath(), "vpn", "data").value("address"), QString::fromLatin1(serverName));

        StatusRecorder recorder(manager->connection());
        // The failure comes back from startVPNTunnel itself, with no attempt shown and no retry
        // scheduled.
        const auto error = manager->connection()->startVPNTunnel();
        QVERIFY(error.has_value());
        QCOMPARE(error->localizedDescription(),
                 QStringLiteral("The VPN server vpn.korvane.test could not be resolved: Host vpn.korvane.test not found."));
        // Gives any late status change or attempt time to appear before the checks.
        QTest::qWait(200);
        QCOMPARE(manager->connection()->status(), Status::disconnected);
        QVERIFY(!recorder.statuses.contains(Status::connecting));
        QVERIFY(activeOf(profilePath()).isEmpty());
        QVERIFY(timer->delays.isEmpty());
        // Without the kill switch no block may exist, and the row ends here.
        if (!killSwitch) {
            QCOMPARE(blockPath(), QString());
            return;
        }
        // A leak is worse than being blocked: the block goes up with no server excepted.
        QVERIFY(waitFor([] { return isActive(blockPath()); }));
        const auto v4 = parse(NetworkManagerMock::routes(blockPath(), "ipv4"));
        // The server itself is covered too, since no address was resolved that could be excepted.
        for (const char *blocked : {server, "8.8.8.8", "0.0.0.1", "255.255.255.254"})
            QVERIFY2(covered(v4, blocked), blocked);
        QCOMPARE(covered(v4, "192.168.77.1"), !excludeLocal);
        // (No 0.0.0.0/0 route: it would read as a default route.)
        QVERIFY(!v4.contains(QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/0"))));
        // The user's disconnect lifts it.
        VPNHelper::shared().stopTunnel();
        QVERIFY(waitFor([] { return blockPath().isEmpty(); }));
    }

    void withTheKillSwitchOffNoBlockIsRaised()
    {
        connectTunnel(false);
        QTest::qWait(200);
        QCOMPARE(blockPath(), QString());
        // Without a block, the tunnel profile gets no DNS priority at all.
        QCOMPARE(NetworkManagerMock::settingValueText(profilePath(), "ipv4", "dns-priority"), QString());
    }

    void theBlockIsLifted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("by the user's disconnect") << QStringLiteral("stopTunnel");
        QTest::newRow("by log-out") << QStringLiteral("log-out");
        QTest::newRow("by removing the profile") << QStringLiteral("removeVPNProfile");
    }
    void theBlockIsLifted()
    {
        QFETCH(QString, path);
        connectTunnel(true);
        QVERIFY(waitFor([] { return isActive(blockPath()); }));
        // The log-out row runs both the disconnect and the profile removal; the other rows run one
        // of them.
        if (path == QLatin1String("stopTunnel") || path == QLatin1String("log-out"))
            VPNHelper::shared().stopTunnel();
        if (path == QLatin1String("removeVPNProfile") || path == QLatin1String("log-out")) {
            const auto removed = await([](NEVPNManager::Completion done) { VPNHelper::shared().removeVPNProfile(std::move(done)); });
            QCOMPARE(removed->error, std::nullopt);
        }
        QVERIFY(waitFor([] { return blockPath().isEmpty(); }));
        // The status only has to leave connected; no particular final state is required.
        QVERIFY(waitFor([&] { return manager->connection()->status() != Status::connected; }));
        QTest::qWait(100);
        QVERIFY(timer->delays.isEmpty()); // and nothing reconnects
        QCOMPARE(blockPath(), QString());
    }

    void theBlockSurvivesTheTunnelDropping()
    {
        connectTunnel(true);
        QVERIFY(waitFor([] { return isActive(blockPath()); }));
        manager->onDemandReconnector().disarm(); // only the drop is looked at here
        NetworkManagerMock::deactivate(activeOf(profilePath()));
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::disconnected; }));
        QTest::qWait(100);
        // The block stays active after the drop, holding traffic while the tunnel is down.
        QVERIFY(isActive(blockPath()));
    }

    void aTunnelEndedFromOutsideIsStartedAgain()
    {
        connectTunnel(true);
        StatusRecorder recorder(manager->connection());
        NetworkManagerMock::deactivate(activeOf(profilePath()));
        QVERIFY(waitFor([&] { return timer->isActive(); }));
        // The first retry after a drop is scheduled with no delay.
        QCOMPARE(timer->delays, QList<int>{0});
        timer->elapse();
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
        // Between the end and the new attempt the tunnel shows as on its way back.
        QCOMPARE(recorder.statuses,
                 (QList<Status>{Status::disconnecting, Status::reasserting, Status::connecting, Status::connected}));
        // Up again: the next drop is retried at once again.
        NetworkManagerMock::deactivate(activeOf(profilePath()));
        QVERIFY(waitFor([&] { return timer->isActive(); }));
        // A connect that comes up resets the back-off, so the second drop again starts at 0.
        QCOMPARE(timer->delays, (QList<int>{0, 0}));
    }

    void failedAttemptsBackOff()
    {
        connectTunnel(true);
        // The password reference now names nothing: every attempt fails for lack of secrets.
        FakeKeychainBackend::install();
        NetworkManagerMock::deactivate(activeOf(profilePath()));
        // Each pass waits for the timer to be armed. The first three passes fire it and the fourth
        // leaves it pending, so four delays are recorded: 0, then doubling from 1000 ms.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(waitFor([&] { return timer->isActive(); }));
            if (i < 3)
                timer->elapse();
        }
        QCOMPARE(timer->delays, (QList<int>{0, 1000, 2000, 4000}));
        // While a retry is pending, the status stays reasserting.
        QCOMPARE(manager->connection()->status(), Status::reasserting);
        // The user's press while reasserting stops it for good.
        VPNHelper::shared().stopTunnel();
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::disconnected; }));
        // Stopping also cancels the pending retry.
        QVERIFY(!timer->isActive());
    }

    void noReconnectWithoutConnectivityUntilItReturns()
    {
        connectTunnel(true);
        connectivity->setOnline(false);
        NetworkManagerMock::deactivate(activeOf(profilePath()));
        QVERIFY(waitFor([&] { return timer->isActive(); }));
        // The retry fires while offline, but no attempt starts.
        timer->elapse();
        QTest::qWait(200);
        QCOMPARE(manager->connection()->status(), Status::reasserting);
        QVERIFY(activeOf(profilePath()).isEmpty());
        connectivity->setOnline(true);
        // No further elapse() is called: connectivity coming back is what starts the next attempt.
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
    }

    void theRealConnectivityFollowsNetworkManager()
    {
        // With the fake removed, shared() hands out the real implementation, which follows the
        // mock's connectivity value.
        NetworkConnectivity::installShared(nullptr);
        NetworkConnectivity *real = NetworkConnectivity::shared();
        QSignalSpy changes(real, &NetworkConnectivity::onlineChanged);
        QVERIFY(real->isOnline());
        NetworkManagerMock::setConnectivity(1);
        QVERIFY(waitFor([&] { return !real->isOnline(); }));
        NetworkManagerMock::setConnectivity(4);
        QVERIFY(waitFor([&] { return real->isOnline(); }));
        // One change for each transition, and none for the unchanged starting state.
        QCOMPARE(changes.size(), 2);
    }

    void noReconnectWithOnDemandOff()
    {
        connectTunnel(false);
        NetworkManagerMock::deactivate(activeOf(profilePath()));
        QVERIFY(waitFor([&] { return manager->connection()->status() == Status::disconnected; }));
        QTest::qWait(100);
        // With on-demand off, a drop ends in disconnected and no retry is ever scheduled.
        QVERIFY(timer->delays.isEmpty());
    }

    void aBlockLeftByAnEarlierRun_data()
    {
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept while the profile is on-demand") << true << true;
        QTest::newRow("lifted when the user had disconnected") << false << false;
    }
    void aBlockLeftByAnEarlierRun()
    {
        QFETCH(bool, onDemand);
        QFETCH(bool, kept);
        {
            // The earlier run: a saved profile and a raised block, then the process ends.
            NetworkManagerVPNManager earlier;
            // These objects are destroyed at the closing brace, while the profile they saved and
            // the block they raised stay in the mock as leftovers.
            VPNTestProfiles::fill(earlier, protocol(true, false));
            earlier.setOnDemandEnabled(onDemand);
            QCOMPARE(await([&](NEVPNManager::Completion done) { earlier.saveToPreferences(std::move(done)); })->error, std::nullopt);
            NetworkManagerKillSwitchBlock block;
            block.raise({.servers = {QHostAddress(QString::fromLatin1(server))}});
            QVERIFY(waitFor([] { return isActive(blockPath()); }));
        }
        // Loading the saved profile decides the leftover block's fate by the profile's on-demand
        // setting.
        const auto loaded = await([&](NEVPNManager::Completion done) { manager->loadFromPreferences(std::move(done)); });
        QCOMPARE(loaded->error, std::nullopt);
        if (kept) {
            // Waits, then confirms that the block was not lifted by the load.
            QTest::qWait(200);
            QVERIFY(isActive(blockPath()));
            // The tunnel ended while no application ran: on-demand starts it again now, from
            // the saved profile alone (the block keeps the service out of reach).
            QVERIFY(waitFor([&] { return timer->isActive(); }));
            QCOMPARE(timer->delays, QList<int>{0});
            // The status stays reasserting until the scheduled retry fires.
            QCOMPARE(manager->connection()->status(), Status::reasserting);
            timer->elapse();
            QVERIFY(waitFor([&] { return manager->connection()->status() == Status::connected; }));
            // The block stays active through the new connect.
            QVERIFY(isActive(blockPath()));
        } else {
            // The profile was saved with on-demand off, so the load lifts the block and schedules
            // nothing.
            QVERIFY(waitFor([] { return blockPath().isEmpty(); }));
            QTest::qWait(100);
            QVERIFY(timer->delays.isEmpty());
            QCOMPARE(manager->connection()->status(), Status::disconnected);
        }
    }
};

// Runs the tests in a QCoreApplication without a GUI; waitFor and qWait spin its event loop so the
// mock's replies and the timers are delivered.
QTEST_GUILESS_MAIN(TestKillSwitch)
#include "tst_killswitch.moc"
