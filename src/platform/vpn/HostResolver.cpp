/*
 * Keeps the process's shared HostResolver in one lazily built slot tied to the "vpn" module. When
 * that module cannot supply a resolver, an UnavailableHostResolver carrying the failure reason
 * stands in.
 */
#include "platform/vpn/HostResolver.h"

#include "platform/ModuleService.h"
#include "platform/vpn/UnavailableHostResolver.h"

namespace {
ModuleService<HostResolver> &installed()
{
    static ModuleService<HostResolver> service(QStringLiteral("vpn"), [](const QString &reason) {
        return std::make_unique<UnavailableHostResolver>(reason);
    });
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

void HostResolver::provideDefault(std::function<std::unique_ptr<HostResolver>()> factory)
{
    installed().provide(std::move(factory));
}
