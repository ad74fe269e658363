/*
 * Reaches the process's VPN manager through a function-local ModuleService built on first call.
 * shared, installShared and provideDefault only forward to it, and its fallback builds an
 * UnavailableVPNManager from a reason string.
 */
#include "platform/vpn/NEVPNManager.h"

#include "platform/ModuleService.h"
#include "platform/vpn/UnavailableVPNManager.h"

namespace {
ModuleService<NEVPNManager> &installed()
{
    static ModuleService<NEVPNManager> service(QStringLiteral("vpn"), [](const QString &reason) {
        return std::make_unique<UnavailableVPNManager>(reason);
    });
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

void NEVPNManager::provideDefault(std::function<std::unique_ptr<NEVPNManager>()> factory)
{
    installed().provide(std::move(factory));
}
