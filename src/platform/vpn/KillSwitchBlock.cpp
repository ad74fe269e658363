#include "platform/vpn/KillSwitchBlock.h"

#include "platform/ModuleService.h"
#include "platform/vpn/UnavailableKillSwitchBlock.h"

namespace {
ModuleService<KillSwitchBlock> &installed()
{
    static ModuleService<KillSwitchBlock> service(QStringLiteral("vpn"), [](const QString &reason) {
        return std::make_unique<UnavailableKillSwitchBlock>(reason);
    });
    return service;
}
} // namespace

KillSwitchBlock *KillSwitchBlock::shared()
{
    return &installed().get();
}

void KillSwitchBlock::installShared(std::unique_ptr<KillSwitchBlock> block)
{
    installed().install(std::move(block));
}

void KillSwitchBlock::provideDefault(std::function<std::unique_ptr<KillSwitchBlock>()> factory)
{
    installed().provide(std::move(factory));
}
