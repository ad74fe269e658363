/*
 * Creates a fake, hands ownership to the shared KillSwitchBlock slot and returns a borrowed
 * pointer.
 */
#include "support/FakeKillSwitchBlock.h"

FakeKillSwitchBlock *FakeKillSwitchBlock::install()
{
    auto block = std::make_unique<FakeKillSwitchBlock>();
    FakeKillSwitchBlock *raw = block.get();
    KillSwitchBlock::installShared(std::move(block));
    return raw;
}
