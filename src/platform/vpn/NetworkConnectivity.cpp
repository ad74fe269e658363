#include "platform/vpn/NetworkConnectivity.h"

#include "platform/InstalledService.h"
#include "platform/vpn/NetworkManagerConnectivity.h"

namespace {
InstalledService<NetworkConnectivity, NetworkManagerConnectivity> &installed()
{
    static InstalledService<NetworkConnectivity, NetworkManagerConnectivity> service;
    return service;
}
} // namespace

NetworkConnectivity *NetworkConnectivity::shared()
{
    return &installed().get();
}

void NetworkConnectivity::installShared(std::unique_ptr<NetworkConnectivity> connectivity)
{
    installed().install(std::move(connectivity));
}
