#pragma once

#include "platform/vpn/NetworkConnectivity.h"

// Stands in for NetworkManager's view when the vpn module cannot be loaded: nothing tells the
// state, and an unknown state reads as online.
class UnknownNetworkConnectivity final : public NetworkConnectivity
{
public:
    bool isOnline() const override { return true; }
};
