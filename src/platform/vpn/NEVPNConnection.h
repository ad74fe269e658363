#pragma once

#include "platform/Error.h"
#include "platform/vpn/NEVPNStatus.h"

#include <QObject>

#include <optional>

// The tunnel of the application's VPN profile.
class NEVPNConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual NEVPNStatus status() const = 0;
    // Asks the system to bring the tunnel up. No error means only that the start was
    // accepted; progress arrives as status changes.
    virtual std::optional<Error> startVPNTunnel() = 0;
    virtual void stopVPNTunnel() = 0;
};
