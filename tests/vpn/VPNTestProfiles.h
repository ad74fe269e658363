#pragma once

#include "platform/vpn/NEVPNManager.h"

// Profiles used by the VPN tests.
namespace VPNTestProfiles {

using SA = NEVPNIKEv2SecurityAssociationParameters;

// The IKEv2 protocol as the application builds it.
inline NEVPNProtocolIKEv2 applicationProtocol(const QByteArray &passwordReference)
{
    NEVPNProtocolIKEv2 protocol;
    protocol.authenticationMethod = NEVPNProtocolIKEv2::None;
    protocol.useExtendedAuthentication = true;
    protocol.serverAddress = QStringLiteral("de1.vpn.example");
    protocol.localIdentifier = QStringLiteral("io.korvane.linux");
    protocol.remoteIdentifier = QStringLiteral("de1.vpn.example");
    protocol.username = QStringLiteral("radius-user");
    protocol.passwordReference = passwordReference;
    protocol.ikeSecurityAssociationParameters = SA{SA::AES256GCM, SA::SHA384, SA::Group31, 1440};
    protocol.childSecurityAssociationParameters = SA{SA::AES256GCM, SA::SHA384, SA::Group31, 1440};
    protocol.enablePFS = true;
    protocol.includeAllNetworks = true;
    protocol.excludeLocalNetworks = true;
    return protocol;
}

// Fills `manager` the way connecting does, with the kill switch on.
inline void fill(NEVPNManager &manager, const std::optional<NEVPNProtocolIKEv2> &protocol)
{
    manager.setOnDemandRules({NEOnDemandRuleConnect{0}});
    manager.setOnDemandEnabled(true);
    manager.setProtocolConfiguration(protocol);
    manager.setLocalizedDescription(QStringLiteral("Korvane"));
    manager.setEnabled(true);
}

} // namespace VPNTestProfiles
