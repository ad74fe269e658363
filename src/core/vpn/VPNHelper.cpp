#include "core/vpn/VPNHelper.h"

#include "platform/vpn/NEVPNManager.h"

// Placeholder bodies until the VPN layer lands.
VPNHelper &VPNHelper::shared()
{
    static VPNHelper helper;
    return helper;
}

NEVPNStatus VPNHelper::currentStatus()
{
    return NEVPNManager::shared()->connection()->status();
}

void VPNHelper::setupVPN() {}
void VPNHelper::stopTunnel() {}
void VPNHelper::removeVPNProfile(std::function<void(std::optional<Error>)> completion)
{
    if (completion)
        completion(std::nullopt);
}
void VPNHelper::addPersonalVPNConfigV2() {}
