#include "platform/vpn/NEVPNManager.h"

#include "platform/InstalledService.h"
#include "platform/vpn/NetworkManagerVPNManager.h"

namespace {
InstalledService<NEVPNManager, NetworkManagerVPNManager> &installed()
{
    static InstalledService<NEVPNManager, NetworkManagerVPNManager> service;
    return service;
}
} // namespace

NEVPNManager *NEVPNManager::shared()
{
    return &installed().get();
}

void NEVPNManager::installShared(std::unique_ptr<NEVPNManager> manager)
{
    installed().install(std::move(manager));
}
