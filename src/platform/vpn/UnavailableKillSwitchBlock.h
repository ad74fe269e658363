#pragma once

#include "platform/vpn/KillSwitchBlock.h"

#include <QString>

// Stands in for the kill switch when the vpn module cannot be loaded: nothing can be blocked,
// and every raise says so, with the reason.
class UnavailableKillSwitchBlock final : public KillSwitchBlock
{
    Q_OBJECT
public:
    explicit UnavailableKillSwitchBlock(QString reason, QObject *parent = nullptr);

protected:
    void apply(const Exceptions &exceptions) override;
    void remove() override {}

private:
    QString m_reason;
};
