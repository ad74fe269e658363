#pragma once

#include "platform/vpn/NEVPNIKEv2SecurityAssociationParameters.h"

#include <QByteArray>
#include <QString>

#include <optional>

// An IKEv2 tunnel configuration: a plain value kept by the VPN manager until saved.
struct NEVPNProtocolIKEv2 {
    enum AuthenticationMethod : int { None = 0, Certificate = 1, SharedSecret = 2 };

    int authenticationMethod = None;
    bool useExtendedAuthentication = false;
    std::optional<QString> serverAddress;
    std::optional<QString> localIdentifier;
    std::optional<QString> remoteIdentifier;
    std::optional<QString> username;
    // Persistent reference of the keychain item holding the EAP password; never the password.
    std::optional<QByteArray> passwordReference;
    NEVPNIKEv2SecurityAssociationParameters ikeSecurityAssociationParameters;
    NEVPNIKEv2SecurityAssociationParameters childSecurityAssociationParameters;
    bool enablePFS = false;
    bool includeAllNetworks = false;
    bool excludeLocalNetworks = false;

    bool operator==(const NEVPNProtocolIKEv2 &) const = default;
};
