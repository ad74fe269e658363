#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

// The kill switch: while raised, traffic that does not go through the tunnel has nowhere to
// go, except to the VPN servers (so the tunnel can be made), to the application's own service
// (so that it can still log in, list regions and fetch credentials) and, when asked, the local
// networks. It lives only in memory: a reboot lifts it. Raising and lifting return at once;
// the work continues on the main loop, in the order asked, and failures are printed.
class KillSwitchBlock : public QObject
{
    Q_OBJECT
public:
    struct Exceptions {
        QList<QHostAddress> servers;
        // The addresses of the application's own service.
        QList<QHostAddress> services;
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

    // Blocks everything outside the tunnel but `exceptions` and the service's addresses (see
    // setServiceAddresses); raising again replaces them.
    void raise(const Exceptions &exceptions);
    // Removes the block, also one left by an earlier run of the application.
    void lift();
    // Whether the last request was to raise it.
    bool isRaised() const { return m_raised; }

    // The addresses of the application's own service, excepted by every raise besides the
    // exceptions it names; a raised block is raised again when they change.
    void setServiceAddresses(const QList<QHostAddress> &addresses);
    const QList<QHostAddress> &serviceAddresses() const { return m_serviceAddresses; }

protected:
    using QObject::QObject;

    // Puts the block in place with exactly `exceptions` (the service's addresses included).
    virtual void apply(const Exceptions &exceptions) = 0;
    // Takes it away, also one left by an earlier run.
    virtual void remove() = 0;

private:
    Exceptions withServices() const;

    Exceptions m_requested;
    QList<QHostAddress> m_serviceAddresses;
    bool m_raised = false;
};
