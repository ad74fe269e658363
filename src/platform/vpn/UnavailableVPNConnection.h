#pragma once

#include "platform/vpn/NEVPNConnection.h"

#include <QString>

// The tunnel of UnavailableVPNManager: never up, and every start fails with the reason.
class UnavailableVPNConnection final : public NEVPNConnection
{
    Q_OBJECT
public:
    explicit UnavailableVPNConnection(QString reason, QObject *parent = nullptr);

    NEVPNStatus status() const override { return NEVPNStatus::invalid; }
    std::optional<Error> startVPNTunnel() override;
    void stopVPNTunnel() override {}

private:
    QString m_reason;
};
