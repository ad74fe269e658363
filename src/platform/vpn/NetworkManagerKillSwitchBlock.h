#pragma once

#include "platform/vpn/KillSwitchBlock.h"

#include <NetworkManager.h>

#include <QString>

#include <deque>
#include <functional>

// The kill switch as a NetworkManager connection of the application's own, added in memory
// only (a reboot lifts it) and visible to the local user only: a tun device that nothing
// reads, so whatever is routed into it is dropped. Its routes (every address but the
// exceptions) live in a routing table of their own, looked up through a routing rule ahead of
// the main table: no route of the machine's own connections, however specific (the on-link
// route of the local network, the gateway's subnet), is looked at before them, so nothing
// reaches a directly connected network unless it is excepted. An excepted address has no
// route there and goes on to the main table (the VPN server through the gateway, whose
// neighbour discovery needs no route). strongSwan's table of the tunnel (rule 220) comes
// before the block's, so while the tunnel is up it carries everything it was made for. IPv4
// and IPv6 alike. Never a default route or gateway (NetworkManager would then make it the
// VPN's parent and IKE would be sent into it), and a DNS server that answers nothing with a
// high priority.
// Lift it by hand with: nmcli connection delete "Korvane kill switch".
class NetworkManagerKillSwitchBlock final : public KillSwitchBlock
{
    Q_OBJECT
public:
    static constexpr int ipv4Metric = 98;
    static constexpr int ipv6Metric = 95;
    static constexpr int dnsPriority = -1400;
    // The block's routing table, and the priority of the rule that looks it up: after
    // strongSwan's (220), before the main table's (32766).
    static constexpr int routeTable = 30085;
    static constexpr int rulePriority = 30085;

    static QString connectionId() { return QStringLiteral("Korvane kill switch"); }
    static QString interfaceName() { return QStringLiteral("korvane-block"); }
    // A name-based UUID of the application and the local user.
    static QString uuid();
    // The connection that raises the block with `exceptions` (release with g_object_unref).
    static NMConnection *toConnection(const Exceptions &exceptions);

    explicit NetworkManagerKillSwitchBlock(QObject *parent = nullptr);
    ~NetworkManagerKillSwitchBlock() override;

protected:
    void apply(const Exceptions &exceptions) override;
    void remove() override;

private:
    struct Call;
    using Step = std::function<void(std::function<void()> done)>;

    void enqueue(Step step);
    void runNext();
    void raiseNow(const Exceptions &exceptions, std::function<void()> done);
    void liftNow(std::function<void()> done);
    void call(const char *path, const char *interface, const char *method, GVariant *parameters, const char *replyType,
              std::function<void(GVariant *reply, const GError *error)> then);

    GCancellable *m_cancellable = g_cancellable_new();
    std::deque<Step> m_steps;
    bool m_running = false;
};
