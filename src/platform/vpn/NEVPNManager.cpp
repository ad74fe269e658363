#include "platform/vpn/NEVPNManager.h"

#include "platform/vpn/NetworkManagerVPNManager.h"

namespace {
std::unique_ptr<NEVPNManager> &installed()
{
    static std::unique_ptr<NEVPNManager> manager;
    return manager;
}
} // namespace

NEVPNManager *NEVPNManager::shared()
{
    auto &manager = installed();
    if (!manager)
        manager = std::make_unique<NetworkManagerVPNManager>();
    return manager.get();
}

void NEVPNManager::installShared(std::unique_ptr<NEVPNManager> manager)
{
    installed() = std::move(manager);
}
