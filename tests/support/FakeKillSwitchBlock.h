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

    void raise(const Exceptions &exceptions) override
    {
        raised = true;
        raises.append(exceptions);
    }
    void lift() override
    {
        raised = false;
        ++lifts;
    }
    bool isRaised() const override { return raised; }

    bool raised = false;
    QList<Exceptions> raises;
    int lifts = 0;
};
