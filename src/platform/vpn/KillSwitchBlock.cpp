#include "platform/vpn/KillSwitchBlock.h"

#include "platform/InstalledService.h"
#include "platform/vpn/NetworkManagerKillSwitchBlock.h"

namespace {
InstalledService<KillSwitchBlock, NetworkManagerKillSwitchBlock> &installed()
{
    static InstalledService<KillSwitchBlock, NetworkManagerKillSwitchBlock> service;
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
