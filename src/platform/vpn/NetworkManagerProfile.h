#pragma once

#include "platform/vpn/NEVPNManager.h"

#include <NetworkManager.h>

#include <QByteArray>
#include <QString>

#include <optional>

// How the application's VPN profile lives in NetworkManager: one VPN connection of the
// strongSwan plugin, identified by a UUID fixed for the local user, and visible to that user
// only (its permissions name them). The local identifier is the IKE identity ("local-identity");
// with local networks excluded, "remote-ts" lists every other address. The plugin's data
// carries what charon-nm needs; every field of the profile is also kept in the connection's
// "user" setting ("korvane.*" keys), so that reading it back gives exactly what was written.
// A server given by name is connected to at the address it was resolved to when the profile
// was saved (the plugin's "address"), and the name is the identity the server's certificate
// must carry ("remote-identity", unless the protocol names another); the user setting keeps
// the name, which is what reading the profile back gives.
// The EAP password is never stored: "password-flags" is 1 (owned by the secret agent), and
// the agent resolves the keychain reference kept under "korvane.password-reference".
class NetworkManagerProfile
{
public:
    NetworkManagerProfile() = delete;

    // The tunnel's DNS priority with the kill switch on: ahead of the kill switch's block.
    static constexpr int tunnelDnsPriority = -1500;

    static QString serviceType() { return QStringLiteral("org.freedesktop.NetworkManager.strongswan"); }
    // The local user's login name (named in the connection's permissions), if it has one.
    static std::optional<QByteArray> userName();
    // The connection's UUID: a name-based (v5) UUID of the application and the user id.
    static QString uuid();

    // A new connection (owned by the caller, release with g_object_unref) holding the
    // manager's current settings.
    static NMConnection *toConnection(const NEVPNManager &manager);
    // The same with `protocol` in place of the manager's own protocol configuration, and, for a
    // server given by name, `resolvedAddress` as the address connected to.
    static NMConnection *toConnection(const NEVPNManager &manager, const std::optional<NEVPNProtocolIKEv2> &protocol,
                                      const std::optional<QString> &resolvedAddress = std::nullopt);
    // Sets every profile field of `manager` from `connection`: what toConnection wrote, and
    // defaults (protocol none) for whatever is missing.
    static void apply(NMConnection *connection, NEVPNManager &manager);
    // The IKEv2 protocol kept in `connection`, or no value when it holds none.
    static std::optional<NEVPNProtocolIKEv2> protocolOf(NMConnection *connection);
    // The address charon-nm connects to (the plugin's "address"): the server's IP address,
    // or its name when the name could not be resolved when it was saved.
    static std::optional<QString> gatewayAddress(NMConnection *connection);
    // True when `server` is an IP address rather than a name.
    static bool isAddress(const QString &server);
    // Resets every profile field of `manager` to its default (no profile saved).
    static void clear(NEVPNManager &manager);

    // The strongSwan proposal strings for the security-association parameters, or no value
    // when an algorithm has no strongSwan name.
    static std::optional<QString> ikeProposal(const NEVPNIKEv2SecurityAssociationParameters &parameters);
    static std::optional<QString> espProposal(const NEVPNIKEv2SecurityAssociationParameters &parameters, bool pfs);

    // True when `connection` is the application's profile (its UUID and service type).
    static bool isOurs(NMConnection *connection);
    // The keychain reference of the EAP password kept in the connection, if any.
    static std::optional<QByteArray> passwordReference(NMConnection *connection);
};
