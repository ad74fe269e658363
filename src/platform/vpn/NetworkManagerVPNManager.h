#pragma once

#include "platform/vpn/NEVPNManager.h"
#include "platform/vpn/OnDemandReconnector.h"

#include <memory>

class NetworkManagerVPNConnection;

// The VPN manager over NetworkManager (libnm). The profile is one strongSwan VPN connection
// (see NetworkManagerProfile for how it is identified and stored). The NMClient is created on
// first use and runs in the main loop, so every completion and status notification arrives
// on the main thread. Each of load, save and remove calls its completion exactly once, also
// when NetworkManager is not running, not reachable, or does not answer within
// connectTimeoutMs (then with an NEVPNErrorDomain error). The first contact also registers
// the process's secret agent, which hands the password to NetworkManager. A manager destroyed
// while calls are pending drops their completions (the shared manager lives for the process).
//
// load:   no profile -> every field reset (protocolConfiguration none) and no error.
// save:   adds the connection, or updates it when it exists.
// remove: deletes it; with no profile saved the error is NEVPNError::configurationInvalid.
// connection()->status(): invalid until a load or save found or wrote the profile (and after a
// remove, or while NetworkManager is not running); otherwise taken from the profile's active
// connection: activating -> connecting, activated -> connected, deactivating (or a VPN that
// failed or went down while still active) -> disconnecting, none -> disconnected.
// An active connection of the profile that ends without having been asked to (NetworkManager
// deactivates it with a reason other than a user's request or the profile's removal: a refused
// log-in, no password from the agent, a lost link) prints one line:
// "The VPN connection failed: <reason> (reason <NMActiveConnectionStateReason>)". With
// charon-nm a refused EAP log-in arrives as reason 0: the plugin reports a generic connect
// failure first, and NetworkManager keeps the first failure it hears.
//
// A server given by name is resolved when the profile is saved (through HostResolver, never
// blocking), and the profile connects to the address found (see NetworkManagerProfile), so
// that no start of it needs DNS, which the kill switch's block sends nowhere. A name that
// does not resolve keeps the address saved for the same name before, if any; otherwise the
// save still succeeds and the start fails at once ("The VPN server <name> could not be
// resolved: <reason>.", status disconnected), raising the block when the kill switch is on.
//
// What NetworkManager has no setting for is enforced here while the application runs:
// - include all networks (the kill switch): a start of a profile saved with it raises the
//   process's KillSwitchBlock, excepting the server's address (and the local networks when
//   they are excluded; the block itself excepts the application's service); the user's stop,
//   a save with it off and the profile's removal lift it; the tunnel dropping does not. A
//   block left by an earlier run is kept when the profile is still on-demand with
//   include-all-networks, and lifted otherwise, at the first load.
// - on-demand connection: a start of a profile saved with it arms the OnDemandReconnector, so
//   a tunnel that ends without the user's stop is started again; the user's stop, a save with
//   it off and the removal disarm it. While armed, a tunnel that is down (waiting for the next
//   attempt or for the network) shows as reasserting, so the user's next press stops it.
// - NetworkManager restarting: it forgets its tunnels, so the status follows (invalid while it
//   is away, then disconnected); strongSwan's service of the old tunnel keeps running and makes
//   the first activation after the restart fail, after which NetworkManager stops it. That
//   first start is therefore tried once more, a second later, still showing as connecting.
//
// Every start of this process's own (the user's Connect, on-demand connection) has a deadline:
// an attempt that is not up within attemptDeadlineMs is ended (deactivated) and counts as
// failed, printing "The VPN connection failed: it was not up within 20 s, so the attempt was
// ended". NetworkManager itself would wait a minute for a VPN service that has already given
// up (charon-nm can report its failure before NetworkManager listens for it). The status
// follows: connecting, then disconnecting and disconnected (reasserting while on-demand
// connection is armed, whose back-off then spaces the next attempt).
class NetworkManagerVPNManager final : public NEVPNManager
{
    Q_OBJECT
public:
    static constexpr int connectTimeoutMs = 10000;
    static constexpr int attemptDeadlineMs = 20000;

    explicit NetworkManagerVPNManager(QObject *parent = nullptr);
    ~NetworkManagerVPNManager() override;

    void loadFromPreferences(Completion completion) override;
    void saveToPreferences(Completion completion) override;
    void removeFromPreferences(Completion completion) override;
    NEVPNConnection *connection() override;

    // The on-demand reconnection of this manager (tests replace its timer).
    OnDemandReconnector &onDemandReconnector();
    // Replaces the timer of the attempts' deadline (tests run time themselves).
    void setAttemptDeadlineTimer(std::unique_ptr<ReconnectTimer> timer);

private:
    friend class NetworkManagerVPNConnection;
    struct Private;

    NEVPNStatus status() const;
    std::optional<Error> start();
    void stop();

    std::unique_ptr<Private> d;
};
