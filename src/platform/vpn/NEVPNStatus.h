#pragma once

// The tunnel's status as the system VPN manager reports it. Values outside
// 0..5 can reach observers and are shown as unknown.
enum class NEVPNStatus : int {
    invalid = 0,
    disconnected = 1,
    connecting = 2,
    connected = 3,
    reasserting = 4,
    disconnecting = 5,
};
