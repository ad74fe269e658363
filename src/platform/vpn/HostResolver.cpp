#include "platform/vpn/HostResolver.h"

#include "platform/InstalledService.h"
#include "platform/vpn/SystemHostResolver.h"

namespace {
InstalledService<HostResolver, SystemHostResolver> &installed()
{
    static InstalledService<HostResolver, SystemHostResolver> service;
    return service;
}
} // namespace

HostResolver *HostResolver::shared()
{
    return &installed().get();
}

void HostResolver::installShared(std::unique_ptr<HostResolver> resolver)
{
    installed().install(std::move(resolver));
}
