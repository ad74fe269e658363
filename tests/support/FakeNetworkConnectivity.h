#pragma once

#include "platform/vpn/NetworkConnectivity.h"

// Connectivity the test sets.
class FakeNetworkConnectivity final : public NetworkConnectivity
{
    Q_OBJECT
public:
    using NetworkConnectivity::NetworkConnectivity;

    // Installs a new fake (online) as the shared instance and returns it.
    static FakeNetworkConnectivity *install();

    bool isOnline() const override { return m_online; }
    void setOnline(bool online)
    {
        if (online == m_online)
            return;
        m_online = online;
        Q_EMIT onlineChanged(online);
    }

private:
    bool m_online = true;
};
