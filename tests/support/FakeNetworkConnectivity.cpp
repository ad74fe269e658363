/*
 * Creates an online fake, makes it the shared NetworkConnectivity and returns it without
 * ownership.
 */
#include "support/FakeNetworkConnectivity.h"

FakeNetworkConnectivity *FakeNetworkConnectivity::install()
{
    auto connectivity = std::make_unique<FakeNetworkConnectivity>();
    FakeNetworkConnectivity *raw = connectivity.get();
    NetworkConnectivity::installShared(std::move(connectivity));
    return raw;
}
