#pragma once

#include "core/json/JSON.h"
#include "core/models/VPNRegion.h"
#include "platform/Error.h"
#include "platform/vpn/NEVPNStatus.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class NEVPNConnection;

// The main screen's model: tunnel status, region list and choice, plan text,
// trial eligibility, code redemption and the flags that open the sheets.
// Every assignment of a published property is announced, equal value or not.
class KorvaneController : public QObject
{
    Q_OBJECT
public:
    // The plan text that blocks connecting and opens the pricing sheet instead.
    static QString planExpiredText();

    explicit KorvaneController(QObject *parent = nullptr);

    bool isTrialPossible() const { return m_isTrialPossible; }
    void setIsTrialPossible(bool value);
    bool showRedeem() const { return m_showRedeem; }
    void setShowRedeem(bool value);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool value);
    bool showPricing() const { return m_showPricing; }
    void setShowPricing(bool value);
    bool showAlert() const { return m_showAlert; }
    void setShowAlert(bool value);
    QString redeemAlertMessage() const { return m_redeemAlertMessage; }
    void setRedeemAlertMessage(const QString &value);
    QString code() const { return m_code; }
    void setCode(const QString &value);
    QString subscription() const { return m_subscription; }
    void setSubscription(const QString &value);
    NEVPNStatus connected() const { return m_connected; }
    void setConnected(NEVPNStatus value);
    QList<VPNRegion> regions() const { return m_regions; }
    void setRegions(const QList<VPNRegion> &value);
    std::optional<qint64> currentRegion() const { return m_currentRegion; }
    void setCurrentRegion(std::optional<qint64> value);

    virtual void viewDidLoad();
    virtual void didReceiveMemoryWarning();
    virtual void didSelectRegion(const VPNRegion &region);
    virtual std::optional<VPNRegion> regionById(qint64 regionId) const;
    virtual void didSelectRegion(qint64 regionId);
    virtual void loadRegions();
    virtual void processServerResponse(const std::optional<Error> &error, const std::optional<JSON> &json);
    virtual void vpnNotification(NEVPNConnection *connection);
    virtual void doConnect();
    virtual void showCurrentSubscription();
    virtual void redeemCode();

Q_SIGNALS:
    void isTrialPossibleChanged(bool value);
    void showRedeemChanged(bool value);
    void showSettingsChanged(bool value);
    void showPricingChanged(bool value);
    void showAlertChanged(bool value);
    void redeemAlertMessageChanged(const QString &value);
    void codeChanged(const QString &value);
    void subscriptionChanged(const QString &value);
    void connectedChanged(NEVPNStatus value);
    void regionsChanged(const QList<VPNRegion> &value);
    void currentRegionChanged(std::optional<qint64> value);

private:
    // Decodes the region list and publishes it ordered, the optimal region on top.
    void applyRegionList(const std::optional<JSON> &json, const QByteArray &data);
    // Remembers the stored server's region (else the reply's first) for the next connection.
    static void rememberRegion(const std::optional<Error> &error, const std::optional<JSON> &json);

    bool m_isTrialPossible = false;
    bool m_showRedeem = false;
    bool m_showSettings = false;
    bool m_showPricing = false;
    bool m_showAlert = false;
    QString m_redeemAlertMessage;
    QString m_code;
    QString m_subscription;
    NEVPNStatus m_connected = NEVPNStatus::invalid;
    QList<VPNRegion> m_regions;
    std::optional<qint64> m_currentRegion;
};
