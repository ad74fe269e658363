/*
 * Blocks nothing: each apply only prints the stored reason to the console, and remove does
 * nothing.
 */
#include "platform/vpn/UnavailableKillSwitchBlock.h"

#include "platform/Console.h"

UnavailableKillSwitchBlock::UnavailableKillSwitchBlock(QString reason, QObject *parent)
    : KillSwitchBlock(parent)
    , m_reason(std::move(reason))
{
}

void UnavailableKillSwitchBlock::apply(const Exceptions &)
{
    Console::printLine(QStringLiteral("The kill switch could not be activated: ") + m_reason);
}
