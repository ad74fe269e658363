/*
 * Holds the process's kill switch in a function-local ModuleService and keeps the state every
 * backend shares. raise records the request and hands apply the request merged with the service
 * addresses. lift clears the flag and calls remove. A changed address list is reapplied only while
 * raised.
 */
#include "platform/vpn/KillSwitchBlock.h"

#include "platform/ModuleService.h"
#include "platform/vpn/UnavailableKillSwitchBlock.h"

namespace {
ModuleService<KillSwitchBlock> &installed()
{
    // The fallback handed to ModuleService turns a reason string into an
    // UnavailableKillSwitchBlock carrying it.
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

void KillSwitchBlock::raise(const Exceptions &exceptions)
{
    m_raised = true;
    m_requested = exceptions;
    apply(withServices());
}

void KillSwitchBlock::lift()
{
    m_raised = false;
    remove();
}

void KillSwitchBlock::setServiceAddresses(const QList<QHostAddress> &addresses)
{
    // An unchanged list returns early, so no redundant apply reaches the backend.
    if (addresses == m_serviceAddresses)
        return;
    m_serviceAddresses = addresses;
    if (m_raised)
        apply(withServices());
}

KillSwitchBlock::Exceptions KillSwitchBlock::withServices() const
{
    Exceptions exceptions = m_requested;
    for (const QHostAddress &address : m_serviceAddresses) {
        // Null addresses and ones already present are skipped, so an address named both in the
        // request and here is sent once.
        if (!address.isNull() && !exceptions.services.contains(address))
            exceptions.services.append(address);
    }
    return exceptions;
}
