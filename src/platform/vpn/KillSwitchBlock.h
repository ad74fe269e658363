#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

// The kill switch: while raised, traffic that does not go through the tunnel has nowhere to
// go, except to the VPN servers (so the tunnel can be made) and, when asked, the local
// networks. It lives only in memory: a reboot lifts it. Raising and lifting return at once;
// the work continues on the main loop, in the order asked, and failures are printed.
class KillSwitchBlock : public QObject
{
    Q_OBJECT
public:
    struct Exceptions {
        QList<QHostAddress> servers;
        bool localNetworks = false;

        bool operator==(const Exceptions &) const = default;
    };

    // The process's block: NetworkManager's (the vpn module's, loaded on first use) unless a
    // test installed another.
    static KillSwitchBlock *shared();
    // Replaces the shared block (tests install a fake); null restores the default.
    static void installShared(std::unique_ptr<KillSwitchBlock> block);
    // Makes `factory` the maker of the default block; the vpn module calls this as it loads.
    static void provideDefault(std::function<std::unique_ptr<KillSwitchBlock>()> factory);

    // Blocks everything outside the tunnel but `exceptions`; raising again replaces them.
    virtual void raise(const Exceptions &exceptions) = 0;
    // Removes the block, also one left by an earlier run of the application.
    virtual void lift() = 0;
    // Whether the last request was to raise it.
    virtual bool isRaised() const = 0;

protected:
    using QObject::QObject;
};
