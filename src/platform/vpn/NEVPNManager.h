#pragma once

#include "platform/Error.h"
#include "platform/vpn/NEOnDemandRuleConnect.h"
#include "platform/vpn/NEVPNConnection.h"
#include "platform/vpn/NEVPNProtocolIKEv2.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The application's one VPN profile in the system's network configuration.
// Settings are held in memory and written by saveToPreferences; load, save and
// remove call their completion exactly once.
class NEVPNManager : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<Error>)>;

    // The application's one manager: NetworkManager's (the vpn module's, loaded on first use)
    // unless a test installed another.
    static NEVPNManager *shared();
    // Replaces the shared manager (unit tests install a fake); null restores the default.
    static void installShared(std::unique_ptr<NEVPNManager> manager);
    // Makes `factory` the maker of the default manager; the vpn module calls this as it loads.
    static void provideDefault(std::function<std::unique_ptr<NEVPNManager>()> factory);

    virtual void loadFromPreferences(Completion completion) = 0;
    virtual void saveToPreferences(Completion completion) = 0;
    virtual void removeFromPreferences(Completion completion) = 0;
    virtual NEVPNConnection *connection() = 0;

    const std::optional<NEVPNProtocolIKEv2> &protocolConfiguration() const { return m_protocol; }
    void setProtocolConfiguration(std::optional<NEVPNProtocolIKEv2> protocol) { m_protocol = std::move(protocol); }
    const QList<NEOnDemandRuleConnect> &onDemandRules() const { return m_onDemandRules; }
    void setOnDemandRules(QList<NEOnDemandRuleConnect> rules) { m_onDemandRules = std::move(rules); }
    bool isOnDemandEnabled() const { return m_onDemandEnabled; }
    void setOnDemandEnabled(bool enabled) { m_onDemandEnabled = enabled; }
    const QString &localizedDescription() const { return m_localizedDescription; }
    void setLocalizedDescription(QString description) { m_localizedDescription = std::move(description); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

protected:
    using QObject::QObject;

    std::optional<NEVPNProtocolIKEv2> m_protocol;
    QList<NEOnDemandRuleConnect> m_onDemandRules;
    bool m_onDemandEnabled = false;
    QString m_localizedDescription;
    bool m_enabled = false;
};
