#pragma once

#include "platform/vpn/KillSwitchBlock.h"

#include <NetworkManager.h>

#include <QString>

#include <deque>
#include <functional>

// The kill switch as a NetworkManager connection of the application's own, added in memory
// only (a reboot lifts it) and visible to the local user only: a tun device that nothing
// reads, so whatever is routed into it is dropped. It holds routes for every address but the
// exceptions (metric 98 for IPv4, 95 for IPv6, better than the machine's own connections),
// never a default route or gateway (NetworkManager would then make it the VPN's parent and
// IKE would be sent into it), and a DNS server that answers nothing with a high priority.
// The tunnel's own routes (strongSwan's table 220) are looked up first, so it does not
// disturb the tunnel; when the tunnel drops, everything outside it is blocked until lifted.
// Lift it by hand with: nmcli connection delete "Korvane kill switch".
class NetworkManagerKillSwitchBlock final : public KillSwitchBlock
{
    Q_OBJECT
public:
    static constexpr int ipv4Metric = 98;
    static constexpr int ipv6Metric = 95;
    static constexpr int dnsPriority = -1400;

    static QString connectionId() { return QStringLiteral("Korvane kill switch"); }
    static QString interfaceName() { return QStringLiteral("korvane-block"); }
    // A name-based UUID of the application and the local user.
    static QString uuid();
    // The connection that raises the block with `exceptions` (release with g_object_unref).
    static NMConnection *toConnection(const Exceptions &exceptions);

    explicit NetworkManagerKillSwitchBlock(QObject *parent = nullptr);
    ~NetworkManagerKillSwitchBlock() override;

    void raise(const Exceptions &exceptions) override;
    void lift() override;
    bool isRaised() const override { return m_raised; }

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
    bool m_raised = false;
};
