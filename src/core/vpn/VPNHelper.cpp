#include "core/vpn/VPNHelper.h"

#include "platform/Console.h"
#include "platform/vpn/NEVPNManager.h"

VPNHelper &VPNHelper::shared()
{
    static VPNHelper helper;
    return helper;
}

NEVPNStatus VPNHelper::currentStatus()
{
    return NEVPNManager::shared()->connection()->status();
}

// Placeholder until connecting lands.
void VPNHelper::setupVPN() {}

void VPNHelper::stopTunnel()
{
    m_manager = NEVPNManager::shared();
    NEVPNManager *manager = m_manager;
    // What is saved is what the manager holds in memory: without a load in this process there
    // is no protocol, and only on-demand connection is switched off.
    if (auto protocol = manager->protocolConfiguration()) {
        protocol->includeAllNetworks = false;
        manager->setProtocolConfiguration(protocol);
    }
    manager->setOnDemandEnabled(false);
    manager->saveToPreferences([manager](std::optional<Error> error) {
        if (error) {
            Console::printLine(QStringLiteral("Failed to load VPN Preferences: ") + error->localizedDescription());
            return;
        }
        manager->connection()->stopVPNTunnel();
    });
}

void VPNHelper::removeVPNProfile(std::function<void(std::optional<Error>)> completion)
{
    if (!m_manager)
        m_manager = NEVPNManager::shared();
    NEVPNManager *manager = m_manager;
    manager->loadFromPreferences([manager, completion = std::move(completion)](std::optional<Error> error) {
        if (error) {
            if (completion)
                completion(error);
            return;
        }
        manager->removeFromPreferences([completion](std::optional<Error> error) {
            if (completion)
                completion(error);
        });
    });
}

// Placeholder until connecting lands.
void VPNHelper::addPersonalVPNConfigV2() {}
