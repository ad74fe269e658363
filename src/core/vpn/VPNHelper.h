#pragma once

#include "platform/Error.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NEVPNProtocolIKEv2.h"
#include "platform/vpn/NEVPNStatus.h"

#include <QObject>

#include <functional>
#include <optional>

class NEVPNManager;

// The single owner of the application's VPN profile: connect, disconnect, status, removal.
class VPNHelper : public QObject
{
    Q_OBJECT
public:
    static VPNHelper &shared();

    // The system VPN manager once set (always the shared one), else null.
    NEVPNManager *manager() const { return m_manager; }
    void setManager(NEVPNManager *manager) { m_manager = manager; }

    // The status of the shared manager's connection.
    virtual NEVPNStatus currentStatus();
    // Builds, saves and starts the profile for the stored region. The service's addresses are
    // looked up again first, while the network is still open.
    virtual void setupVPN();
    // Switches off on-demand and include-all-networks, saves, then stops the tunnel.
    virtual void stopTunnel();
    // Reads the saved profile once the application has started, so that an on-demand tunnel
    // that ended while the application did not run is started again by the VPN manager.
    virtual void resumeOnDemand();
    // Deletes the profile; the completion is called exactly once.
    virtual void removeVPNProfile(std::function<void(std::optional<Error>)> completion);
    // Fetches the credentials, fills, saves and starts the profile.
    virtual void addPersonalVPNConfigV2();

protected:
    // Hands the service's kept addresses to the kill switch's block (ServiceAddresses), before
    // any profile is loaded: a block that goes up, or stands from an earlier run, lets the
    // application's own requests through.
    VPNHelper();

private:
    // The IKEv2 protocol for the stored server and credentials (the keychain's lookups of
    // "server", "vpnUsername" and "vpnPassword"), with the fixed parameters.
    NEVPNProtocolIKEv2 makeProtocol(const QString &password, const KeychainBackend::Found &server,
                                    const KeychainBackend::Found &username, const KeychainBackend::Found &passwordItem);
    // Applies the kill-switch and local-network settings, saves, then starts the tunnel.
    void saveAndStart(NEVPNProtocolIKEv2 ikev2);

private:
    NEVPNManager *m_manager = nullptr;
};
