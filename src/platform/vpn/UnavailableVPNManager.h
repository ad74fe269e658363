#pragma once

#include "platform/vpn/NEVPNManager.h"

class UnavailableVPNConnection;

// Stands in for the VPN manager when the vpn module cannot be loaded: loading, saving and
// removing the profile fail with the reason (on the main loop, as a real request would), and
// its tunnel never comes up.
class UnavailableVPNManager final : public NEVPNManager
{
    Q_OBJECT
public:
    explicit UnavailableVPNManager(QString reason, QObject *parent = nullptr);

    void loadFromPreferences(Completion completion) override;
    void saveToPreferences(Completion completion) override;
    void removeFromPreferences(Completion completion) override;
    NEVPNConnection *connection() override;

private:
    void fail(Completion completion);

    QString m_reason;
    UnavailableVPNConnection *m_connection;
};
