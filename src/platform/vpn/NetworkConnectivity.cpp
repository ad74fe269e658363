/*
 * Reaches the process's connectivity view through a function-local ModuleService; the three static
 * methods only forward to it.
 */
#include "platform/vpn/NetworkConnectivity.h"

#include "platform/ModuleService.h"
#include "platform/vpn/UnknownNetworkConnectivity.h"

namespace {
ModuleService<NetworkConnectivity> &installed()
{
    // Unlike the kill switch and VPN manager fallbacks, this one ignores the reason and yields an
    // UnknownNetworkConnectivity.
    static ModuleService<NetworkConnectivity> service(QStringLiteral("vpn"), [](const QString &) {
        return std::make_unique<UnknownNetworkConnectivity>();
    });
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

void NetworkConnectivity::provideDefault(std::function<std::unique_ptr<NetworkConnectivity>()> factory)
{
    installed().provide(std::move(factory));
}
