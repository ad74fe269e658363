/*
 * Drives the main VPN screen: it mirrors the system tunnel status into a published property,
 * fetches and orders the region list, turns the account's plan into a display text and redeems
 * codes. Network and VPN replies come back through callbacks that hold a QPointer to the
 * controller, so a reply that arrives after the controller is destroyed only logs or stores data.
 * The plan text gates connecting: while it equals planExpiredText, selecting a region, or
 * connecting while the tunnel is down, toggles the pricing sheet instead. viewDidLoad installs the
 * manager and subscribes to status notifications; until then m_connected keeps its initial value.
 */
#include "core/controllers/KorvaneController.h"

#include "core/controllers/Observe.h"
#include "core/controllers/RegionList.h"
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/Console.h"
#include "platform/settings/UserDefaults.h"
#include "platform/vpn/NEVPNConnection.h"
#include "platform/vpn/NEVPNManager.h"
#include "platform/vpn/NEVPNNotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
// UserDefaults key holding the selected region's id. It is read at construction into
// m_currentRegion and written by didSelectRegion and rememberRegion.
const QString kConfigId = QStringLiteral("configId");

// The switch has no default, so the trailing return covers any value outside the listed
// enumerators.
QString statusName(NEVPNStatus status)
{
    switch (status) {
    case NEVPNStatus::invalid: return QStringLiteral("NEVPNConnection.status: invalid");
    case NEVPNStatus::disconnected: return QStringLiteral("NEVPNConnection.status: disconnected");
    case NEVPNStatus::connecting: return QStringLiteral("NEVPNConnection.status: connecting");
    case NEVPNStatus::connected: return QStringLiteral("NEVPNConnection.status: connected");
    case NEVPNStatus::reasserting: return QStringLiteral("NEVPNConnection.status: reasserting");
    case NEVPNStatus::disconnecting: return QStringLiteral("NEVPNConnection.status: disconnecting");
    }
    return QStringLiteral("NEVPNConnection.status: unknown");
}

// Connecting and reasserting count as up, so doConnect stops a tunnel that is still being set up
// instead of starting a second setup.
bool tunnelIsUp(NEVPNStatus status)
{
    return status == NEVPNStatus::connecting || status == NEVPNStatus::connected
        || status == NEVPNStatus::reasserting;
}
} // namespace

// m_subscription is compared against this text by value, so the plan text and this check must stay
// identical.
QString KorvaneController::planExpiredText()
{
    return QStringLiteral("Your Plan Has Expired");
}

// Seeds the current region from the id stored by the last selection or remembered server.
KorvaneController::KorvaneController(QObject *parent)
    : QObject(parent)
    , m_currentRegion(UserDefaults::standard().integer(kConfigId))
{
}

void KorvaneController::setIsTrialPossible(bool value) { publish(this, m_isTrialPossible, value, &KorvaneController::isTrialPossibleChanged); }
void KorvaneController::setShowRedeem(bool value) { publish(this, m_showRedeem, value, &KorvaneController::showRedeemChanged); }
void KorvaneController::setShowSettings(bool value) { publish(this, m_showSettings, value, &KorvaneController::showSettingsChanged); }
void KorvaneController::setShowPricing(bool value) { publish(this, m_showPricing, value, &KorvaneController::showPricingChanged); }
void KorvaneController::setShowAlert(bool value) { publish(this, m_showAlert, value, &KorvaneController::showAlertChanged); }
void KorvaneController::setRedeemAlertMessage(const QString &value) { publish(this, m_redeemAlertMessage, value, &KorvaneController::redeemAlertMessageChanged); }
void KorvaneController::setCode(const QString &value) { publish(this, m_code, value, &KorvaneController::codeChanged); }
void KorvaneController::setSubscription(const QString &value) { publish(this, m_subscription, value, &KorvaneController::subscriptionChanged); }
void KorvaneController::setConnected(NEVPNStatus value) { publish(this, m_connected, value, &KorvaneController::connectedChanged); }
void KorvaneController::setRegions(const QList<VPNRegion> &value) { publish(this, m_regions, value, &KorvaneController::regionsChanged); }
void KorvaneController::setCurrentRegion(std::optional<qint64> value) { publish(this, m_currentRegion, value, &KorvaneController::currentRegionChanged); }

void KorvaneController::viewDidLoad()
{
    VPNHelper &helper = VPNHelper::shared();
    // Installs the shared manager only when none is set, so calling viewDidLoad again keeps the
    // existing manager.
    if (!helper.manager())
        helper.setManager(NEVPNManager::shared());
    // The load callback may outlive the controller; the QPointer turns null if the controller is
    // destroyed in the meantime.
    QPointer<KorvaneController> self(this);
    helper.manager()->loadFromPreferences([self](std::optional<Error> error) {
        if (error) {
            Console::printLine(error->debugDescription());
            return;
        }
        Console::printLine(QStringLiteral("No error from loading VPN viewDidLoad"));
        // Queued to the application object, so the status is read and published from its event
        // loop rather than inside the load callback.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (!self)
                return;
            // Without a protocol configuration the tunnel is reported as disconnected, and the
            // helper is not asked.
            const NEVPNStatus status = NEVPNManager::shared()->protocolConfiguration()
                ? VPNHelper::shared().currentStatus()
                : NEVPNStatus::disconnected;
            self->setConnected(status);
            Console::printItems(QStringLiteral("debug: "), QString::number(static_cast<int>(status)));
        }, Qt::QueuedConnection);
    });
    // UniqueConnection stops a repeated viewDidLoad from connecting the slot twice, which would
    // publish and log every status change twice.
    connect(&NEVPNNotificationCenter::defaultCenter(), &NEVPNNotificationCenter::statusDidChange,
            this, &KorvaneController::vpnNotification, Qt::UniqueConnection);
}

void KorvaneController::didReceiveMemoryWarning()
{
}

void KorvaneController::vpnNotification(NEVPNConnection *connection)
{
    // A notification without a connection leaves the published status unchanged.
    if (!connection)
        return;
    const NEVPNStatus status = connection->status();
    setConnected(status);
    Console::printLine(QString::number(static_cast<int>(status)));
    Console::printLine(statusName(status));
}

void KorvaneController::doConnect()
{
    // The branch order matters: a tunnel that is up is stopped even on an expired plan. The plan
    // is checked only when the tunnel is down, and only then is setupVPN called.
    if (tunnelIsUp(m_connected))
        VPNHelper::shared().stopTunnel();
    else if (m_subscription == planExpiredText())
        setShowPricing(!m_showPricing);
    else
        VPNHelper::shared().setupVPN();
}

void KorvaneController::didSelectRegion(const VPNRegion &region)
{
    // On an expired plan the selection stores nothing, so the server and the stored id stay
    // unchanged.
    if (m_subscription == planExpiredText()) {
        setShowPricing(!m_showPricing);
        return;
    }
    // The server and id are stored and synchronized before doConnect runs. If the tunnel is up,
    // doConnect stops it rather than reconnecting, and the country is recorded either way.
    Preferences::setServer(region.server_domain);
    UserDefaults::standard().set(region.id, kConfigId);
    UserDefaults::standard().synchronize();
    doConnect();
    Preferences::setCountryConnected(region.country_name);
}

// A linear search that returns the first region with this id. After applyRegionList the optimal
// region's only entry is the prefixed copy at index 0, so its country_name starts with "Optimal
// region\n".
std::optional<VPNRegion> KorvaneController::regionById(qint64 regionId) const
{
    for (const VPNRegion &region : m_regions) {
        if (region.id == regionId)
            return region;
    }
    return std::nullopt;
}

void KorvaneController::didSelectRegion(qint64 regionId)
{
    // An id that is not in the current list does nothing.
    if (const auto region = regionById(regionId))
        didSelectRegion(*region);
}

void KorvaneController::loadRegions()
{
    QPointer<KorvaneController> self(this);
    // The list is applied only when a body arrived and the controller still exists. rememberRegion
    // is static and runs in every case.
    Client::shared().userRegionsWithData(
        [self](std::optional<Error> error, std::optional<JSON> json, std::optional<QByteArray> data) {
            if (data && self)
                self->applyRegionList(json, *data);
            // The remembered region is stored even when the screen went away meanwhile.
            rememberRegion(error, json);
        });
}

void KorvaneController::applyRegionList(const std::optional<JSON> &json, const QByteArray &data)
{
    // The body came with its parsed document; decoding that saves a second parse.
    auto decoded = json ? VPNRegion::decodeList(*json) : VPNRegion::decodeList(data);
    // A decoding failure is logged and leaves the published list unchanged.
    if (decoded.error) {
        Console::printLine(decoded.error->localizedDescription());
        return;
    }
    QList<VPNRegion> regions = std::move(decoded.regions);
    // Each setRegions emits, so observers receive up to four lists in a row. Example: decoded
    // [B(distance 5), A(distance 2)], then sorted [A, B], then without the optimal [B], then
    // ["Optimal region\nA", B].
    setRegions(regions);
    RegionList::sortByCountryName(regions);
    setRegions(regions);
    if (auto optimal = RegionList::takeOptimal(regions)) {
        setRegions(regions);
        regions.prepend(std::move(*optimal));
        setRegions(regions);
    }
}

void KorvaneController::rememberRegion(const std::optional<Error> &error, const std::optional<JSON> &json)
{
    // Without a parsed reply, the error text (or "Unknown error") is logged and the stored choice
    // stays as it was.
    if (!json) {
        Console::printLine(QStringLiteral("Error while getting regions: ")
                           + (error ? error->localizedDescription() : QStringLiteral("Unknown error")));
        return;
    }
    // Prefers the element whose server matches the keychain's stored server, else the reply's
    // first element; an empty reply stores nothing.
    const auto pick = RegionList::pickServer(*json, Preferences::defaultKeychain()[QStringLiteral("server")]);
    if (!pick)
        return;
    const QString server = (*pick)[QStringLiteral("server_domain")].stringValue();
    const qint64 id = (*pick)[QStringLiteral("id")].intValue();
    // The values are captured by copy and the write is queued to the application object, so it
    // needs no controller instance.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [server, id] {
        Preferences::setServer(server);
        UserDefaults::standard().set(id, kConfigId);
        UserDefaults::standard().synchronize();
    }, Qt::QueuedConnection);
}

void KorvaneController::showCurrentSubscription()
{
    QPointer<KorvaneController> self(this);
    // Checks run in order: any status other than "active" yields the expired text, then unlimited
    // (Lifetime) is checked before trial, then the plan name is used. A missing reply leaves the
    // text unchanged.
    Client::shared().userCurrentPlan([self](std::optional<Error>, std::optional<JSON> json) {
        if (!self || !json)
            return;
        const JSON &plan = *json;
        if (plan[QStringLiteral("status")].stringValue() != QLatin1String("active"))
            self->setSubscription(planExpiredText());
        else if (plan[QStringLiteral("is_unlimited")].boolValue())
            self->setSubscription(QStringLiteral("Current Plan: Lifetime"));
        else if (plan[QStringLiteral("is_trial")].boolValue())
            self->setSubscription(QStringLiteral("Current Plan: Trial"));
        else
            self->setSubscription(QStringLiteral("Current Plan: ") + plan[QStringLiteral("name")].stringValue());
    });
    // The service reads no particular value for this field.
    Client::shared().isTrialPossible(QStringLiteral("String"), [self](std::optional<Error>, std::optional<JSON> json) {
        if (!self || !json)
            return;
        // Only the exact text "true" enables the trial; any other value publishes false.
        self->setIsTrialPossible((*json)[QStringLiteral("isTrialPossible")].stringValue() == QLatin1String("true"));
    });
}

void KorvaneController::redeemCode()
{
    const auto email = Preferences::defaultKeychain()[QStringLiteral("email")];
    // Without a stored e-mail no request is sent: the stored credentials are cleared and the
    // tunnel is stopped.
    if (!email) {
        Preferences::setEmail(std::nullopt);
        Preferences::setToken(std::nullopt);
        Preferences::setPassword(std::nullopt);
        VPNHelper::shared().stopTunnel();
        return;
    }
    QPointer<KorvaneController> self(this);
    Client::shared().redeemCodeByEmail(*email, m_code,
        [self](std::optional<Error>, std::optional<JSON> json, std::optional<qint64> status) {
            if (!self)
                return;
            // The generic message is set first, so no status, a non-200 status without a body, or
            // an unrecognized code keeps it.
            self->setRedeemAlertMessage(QStringLiteral("Error. Please try again."));
            if (status) {
                if (*status == 200) {
                    self->setRedeemAlertMessage(QStringLiteral("The code has been applied successfully."));
                } else if (json) {
                    const JSON code = (*json)[QStringLiteral("code")];
                    if (code == JSON::fromString(QStringLiteral("E0141")))
                        self->setRedeemAlertMessage(QStringLiteral("The code is incorrect. Please try again."));
                    else if (code == JSON::fromString(QStringLiteral("E0142")))
                        self->setRedeemAlertMessage(QStringLiteral("This code has already been used."));
                    else if (code == JSON::fromString(QStringLiteral("E0143")))
                        self->setRedeemAlertMessage(QStringLiteral("This code is invalid. Please get in touch with support."));
                }
            }
            // The plan is refreshed after every reply, because a redeemed code can change it. The
            // alert flag is toggled rather than set, so it flips once per reply.
            self->showCurrentSubscription();
            self->setShowAlert(!self->showAlert());
        });
}

// A token is stored whenever "access_token" is text. A "message" is logged independently, so one
// reply can do both.
void KorvaneController::processServerResponse(const std::optional<Error> &error, const std::optional<JSON> &json)
{
    if (!json) {
        Console::printLine(QStringLiteral("Error while logging in: ")
                           + (error ? error->localizedDescription() : QStringLiteral("Unknown error")));
        return;
    }
    if (const auto token = (*json)[QStringLiteral("access_token")].string())
        Preferences::setToken(*token);
    if (const auto message = (*json)[QStringLiteral("message")].string())
        Console::printItems(QStringLiteral("Somerrror! "), *message);
}
