// The vpn module's services, provided as the module is loaded (or, where a program links them
// in, as it starts): NetworkManager's VPN manager, kill switch and connectivity, and the
// system's host resolver.
#include "platform/vpn/NetworkManagerConnectivity.h"
#include "platform/vpn/NetworkManagerKillSwitchBlock.h"
#include "platform/vpn/NetworkManagerVPNManager.h"
#include "platform/vpn/SystemHostResolver.h"

namespace {
[[maybe_unused]] const bool provided = [] {
    NEVPNManager::provideDefault([] { return std::make_unique<NetworkManagerVPNManager>(); });
    KillSwitchBlock::provideDefault([] { return std::make_unique<NetworkManagerKillSwitchBlock>(); });
    NetworkConnectivity::provideDefault([] { return std::make_unique<NetworkManagerConnectivity>(); });
    HostResolver::provideDefault([] { return std::make_unique<SystemHostResolver>(); });
    return true;
}();
} // namespace
