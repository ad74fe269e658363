#pragma once

#include "platform/vpn/KillSwitchBlock.h"

// Records what the code above asked of the kill switch; nothing reaches the system.
class FakeKillSwitchBlock final : public KillSwitchBlock
{
    Q_OBJECT
public:
    using KillSwitchBlock::KillSwitchBlock;

    // Installs a new fake as the shared block and returns it (owned by the process).
    static FakeKillSwitchBlock *install();

    // What each raise put in place, the service's addresses included.
    QList<Exceptions> raises;
    int lifts = 0;

protected:
    void apply(const Exceptions &exceptions) override { raises.append(exceptions); }
    void remove() override { ++lifts; }
};
