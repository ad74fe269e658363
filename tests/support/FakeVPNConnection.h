#pragma once

#include "platform/vpn/NEVPNConnection.h"

// The tunnel of FakeVPNManager: records starts and stops; the test sets the status.
class FakeVPNConnection final : public NEVPNConnection
{
    Q_OBJECT
public:
    using NEVPNConnection::NEVPNConnection;

    NEVPNStatus status() const override { return m_status; }
    // Counts the start and answers `startError` (no status change: the test drives it).
    std::optional<Error> startVPNTunnel() override;
    void stopVPNTunnel() override;

    // Sets the status and, when `post` is true, posts the status notification like the system.
    void setStatus(NEVPNStatus status, bool post = true);

    int starts = 0;
    int stops = 0;
    std::optional<Error> startError;

private:
    NEVPNStatus m_status = NEVPNStatus::invalid;
};
