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
        if (!address.isNull() && !exceptions.services.contains(address))
            exceptions.services.append(address);
    }
    return exceptions;
}
