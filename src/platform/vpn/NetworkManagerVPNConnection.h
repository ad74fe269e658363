#pragma once

#include "platform/vpn/NEVPNConnection.h"

class NetworkManagerVPNManager;

// The tunnel of the NetworkManager profile: status, start (activation with no device, so
// NetworkManager picks the base connection) and stop (deactivation). Owned by its manager.
class NetworkManagerVPNConnection final : public NEVPNConnection
{
    Q_OBJECT
public:
    explicit NetworkManagerVPNConnection(NetworkManagerVPNManager *manager);

    NEVPNStatus status() const override;
    // Fails at once when NetworkManager is not ready or no profile is loaded; a failure of
    // the activation itself is printed and shows as the status going back to disconnected, as
    // does an attempt that is not up within the manager's deadline (it is ended).
    std::optional<Error> startVPNTunnel() override;
    void stopVPNTunnel() override;

private:
    NetworkManagerVPNManager *m_manager;
};
