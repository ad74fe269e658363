/*
 * Raises the kill switch as an in-memory NetworkManager tun connection and drives it over the
 * system D-Bus. apply and remove only queue a step, and runNext starts the next one after the
 * previous step calls done. This way raises and lifts reach NetworkManager one at a time and in
 * the order asked. A raise builds the connection with toConnection, then updates or adds it by its
 * per-user UUID and activates it; a lift deletes it. Failures are only printed.
 */
#include "platform/vpn/NetworkManagerKillSwitchBlock.h"

#include "platform/Console.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/TrafficSelectors.h"

#include <QPointer>
#include <QUuid>

#include <memory>

#include <unistd.h>

namespace {
constexpr const char *service = "org.freedesktop.NetworkManager";
constexpr const char *settingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char *settingsInterface = "org.freedesktop.NetworkManager.Settings";
constexpr const char *connectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr int callTimeoutMs = 25000;

// Each subnet gets a route with no next hop and an unset metric, so the setting's route metric
// applies; a subnet that nm_ip_route_new rejects is dropped while the rest still go in.
void addRoutes(NMSettingIPConfig *setting, int family, const QList<TrafficSelectors::Subnet> &subnets)
{
    for (const auto &[address, length] : subnets) {
        GError *error = nullptr;
        NMIPRoute *route = nm_ip_route_new(family, address.toString().toUtf8().constData(), guint(length), nullptr, -1, &error);
        if (!route) {
            g_error_free(error);
            continue;
        }
        nm_setting_ip_config_add_route(setting, route);
        nm_ip_route_unref(route);
    }
}

void addAddress(NMSettingIPConfig *setting, int family, const char *address, guint prefix)
{
    // No error pointer is passed, so an address nm_ip_address_new rejects is left out silently.
    if (NMIPAddress *entry = nm_ip_address_new(family, address, prefix, nullptr)) {
        nm_setting_ip_config_add_address(setting, entry);
        nm_ip_address_unref(entry);
    }
}

// Every route of the setting into the block's table, and the rule that looks that table up.
void useOwnTable(NMSettingIPConfig *setting, int family)
{
    g_object_set(setting, NM_SETTING_IP_CONFIG_ROUTE_TABLE, guint(NetworkManagerKillSwitchBlock::routeTable), nullptr);
    NMIPRoutingRule *rule = nm_ip_routing_rule_new(family);
    nm_ip_routing_rule_set_priority(rule, NetworkManagerKillSwitchBlock::rulePriority);
    nm_ip_routing_rule_set_table(rule, NetworkManagerKillSwitchBlock::routeTable);
    nm_setting_ip_config_add_routing_rule(setting, rule);
    nm_ip_routing_rule_unref(rule);
}
} // namespace

// Heap record passed as the user data of one D-Bus call. The QPointer turns null once the block is
// destroyed, which is how a late reply skips `then`.
struct NetworkManagerKillSwitchBlock::Call {
    QPointer<NetworkManagerKillSwitchBlock> block;
    std::function<void(GVariant *, const GError *)> then;
};

QString NetworkManagerKillSwitchBlock::uuid()
{
    // A version-5 UUID of a fixed namespace and a name holding the real user id. It is computed
    // once, is the same in every run of one user and differs between users, which lets liftNow
    // find a block left by an earlier run.
    static const QString value = QUuid::createUuidV5(QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")),
                                                     QStringLiteral("block.uid-%1.io.korvane.linux").arg(::getuid()))
                                     .toString(QUuid::WithoutBraces);
    return value;
}

// Builds a fresh connection on each call from `exceptions` and the user's identity alone, so no
// setting of an earlier raise carries over.
NMConnection *NetworkManagerKillSwitchBlock::toConnection(const Exceptions &exceptions)
{
    NMConnection *connection = nm_simple_connection_new();

    auto *settingConnection = NM_SETTING_CONNECTION(nm_setting_connection_new());
    // Autoconnect is off, so the connection comes up only through an explicit activation.
    g_object_set(settingConnection, NM_SETTING_CONNECTION_ID, connectionId().toUtf8().constData(), NM_SETTING_CONNECTION_UUID,
                 uuid().toUtf8().constData(), NM_SETTING_CONNECTION_TYPE, NM_SETTING_TUN_SETTING_NAME,
                 NM_SETTING_CONNECTION_INTERFACE_NAME, interfaceName().toUtf8().constData(), NM_SETTING_CONNECTION_AUTOCONNECT,
                 FALSE, nullptr);
    if (const auto user = NetworkManagerProfile::userName())
        nm_setting_connection_add_permission(settingConnection, "user", user->constData(), nullptr);
    nm_connection_add_setting(connection, NM_SETTING(settingConnection));

    auto *tun = NM_SETTING_TUN(nm_setting_tun_new());
    // Owned by the user (which also keeps the setting from being all defaults, which
    // NetworkManager's D-Bus form would leave out).
    g_object_set(tun, NM_SETTING_TUN_MODE, guint(NM_SETTING_TUN_MODE_TUN), NM_SETTING_TUN_OWNER,
                 QByteArray::number(::getuid()).constData(), nullptr);
    nm_connection_add_setting(connection, NM_SETTING(tun));

    QList<TrafficSelectors::Subnet> excepted;
    for (const QHostAddress &address : exceptions.servers + exceptions.services)
        excepted.append({address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32});
    if (exceptions.localNetworks)
        excepted += TrafficSelectors::localNetworks();

    auto *ipv4 = NM_SETTING_IP_CONFIG(nm_setting_ip4_config_new());
    // never-default keeps this connection from holding a default route, and the negative DNS
    // priority (lower wins in NetworkManager) puts its server ahead of other connections'.
    g_object_set(ipv4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_MANUAL, NM_SETTING_IP_CONFIG_NEVER_DEFAULT, TRUE,
                 NM_SETTING_IP_CONFIG_IGNORE_AUTO_DNS, TRUE, NM_SETTING_IP_CONFIG_ROUTE_METRIC, gint64(ipv4Metric),
                 NM_SETTING_IP_CONFIG_DNS_PRIORITY, dnsPriority, nullptr);
    addAddress(ipv4, AF_INET, "100.85.0.1", 24);
    // With nothing excepted, two halves: a 0.0.0.0/0 route would read as a default route, which
    // could make the block the parent device of a VPN started next.
    auto ipv4Routes = TrafficSelectors::allExcept(QAbstractSocket::IPv4Protocol, excepted);
    if (ipv4Routes.size() == 1 && ipv4Routes.first().second == 0)
        ipv4Routes = {{QHostAddress(QStringLiteral("0.0.0.0")), 1}, {QHostAddress(QStringLiteral("128.0.0.0")), 1}};
    addRoutes(ipv4, AF_INET, ipv4Routes);
    useOwnTable(ipv4, AF_INET);
    nm_setting_ip_config_add_dns(ipv4, "0.0.0.0");
    nm_connection_add_setting(connection, NM_SETTING(ipv4));

    auto *ipv6 = NM_SETTING_IP_CONFIG(nm_setting_ip6_config_new());
    g_object_set(ipv6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_MANUAL, NM_SETTING_IP_CONFIG_NEVER_DEFAULT, TRUE,
                 NM_SETTING_IP_CONFIG_IGNORE_AUTO_DNS, TRUE, NM_SETTING_IP_CONFIG_ROUTE_METRIC, gint64(ipv6Metric),
                 NM_SETTING_IP_CONFIG_DNS_PRIORITY, dnsPriority, nullptr);
    addAddress(ipv6, AF_INET6, "fd00:85::1", 64);
    // IPv6 gets no such split: whatever allExcept yields is added as it stands.
    addRoutes(ipv6, AF_INET6, TrafficSelectors::allExcept(QAbstractSocket::IPv6Protocol, excepted));
    useOwnTable(ipv6, AF_INET6);
    nm_connection_add_setting(connection, NM_SETTING(ipv6));
    return connection;
}

NetworkManagerKillSwitchBlock::NetworkManagerKillSwitchBlock(QObject *parent) : KillSwitchBlock(parent)
{
}

NetworkManagerKillSwitchBlock::~NetworkManagerKillSwitchBlock()
{
    // Calls still in flight finish with an error, and their callbacks find the Call's QPointer
    // null. Queued steps are dropped along with m_steps.
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
}

void NetworkManagerKillSwitchBlock::apply(const Exceptions &exceptions)
{
    // exceptions is captured by value because the step may run well after this call returns.
    enqueue([this, exceptions](std::function<void()> done) { raiseNow(exceptions, std::move(done)); });
}

void NetworkManagerKillSwitchBlock::remove()
{
    enqueue([this](std::function<void()> done) { liftNow(std::move(done)); });
}

void NetworkManagerKillSwitchBlock::enqueue(Step step)
{
    m_steps.push_back(std::move(step));
    if (!m_running)
        runNext();
}

// m_running is true from the moment a step starts until the queue is found empty, so an enqueue in
// between only queues.
void NetworkManagerKillSwitchBlock::runNext()
{
    if (m_steps.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    // done posts runNext as a queued call rather than calling it, so a finishing step never
    // recurses into the next, and a destroyed block ends the chain.
    step([self = QPointer(this)] {
        if (self)
            QMetaObject::invokeMethod(self, [self] { self->runNext(); }, Qt::QueuedConnection);
    });
}

// Starts one asynchronous NetworkManager call and hands `then` either the reply or the error. The
// system bus is fetched synchronously for each call, and its reference is dropped once the call is
// started.
void NetworkManagerKillSwitchBlock::call(const char *path, const char *interface, const char *method, GVariant *parameters,
                                         const char *replyType, std::function<void(GVariant *, const GError *)> then)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, m_cancellable, &error);
    if (!bus) {
        // On this early return, a floating parameters variant would never be consumed, so it is
        // sunk and released here; `then` gets a null reply and the bus error.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        then(nullptr, error);
        g_error_free(error);
        return;
    }
    g_dbus_connection_call(
        bus, service, path, interface, method, parameters, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, m_cancellable,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            // The callback owns the Call allocated for this request, so it is deleted whether or
            // not `then` runs.
            std::unique_ptr<Call> call(static_cast<Call *>(data));
            GError *error = nullptr;
            GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // reply and error are freed right after `then` returns, so anything it keeps, such as
            // a borrowed object path, must be copied first.
            if (call->block)
                call->then(reply, error);
            g_clear_error(&error);
            g_clear_pointer(&reply, g_variant_unref);
        },
        new Call{this, std::move(then)});
    g_object_unref(bus);
}

// The sequence is lookup, then Update2 or AddConnection2, then ActivateConnection. Each branch
// that completes while the block exists calls done once, failures included.
void NetworkManagerKillSwitchBlock::raiseNow(const Exceptions &exceptions, std::function<void()> done)
{
    NMConnection *connection = toConnection(exceptions);
    // Kept until the add or update is sent, also when the block goes away before.
    std::shared_ptr<GVariant> settings(g_variant_ref_sink(nm_connection_to_dbus(connection, NM_CONNECTION_SERIALIZE_ALL)),
                                       g_variant_unref);
    g_object_unref(connection);

    // '/' for the device and the specific object leaves the choice to NetworkManager; an
    // activation error is only printed.
    auto activate = [this, done](const QString &path) {
        call("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "ActivateConnection",
             g_variant_new("(ooo)", path.toUtf8().constData(), "/", "/"), "(o)", [done](GVariant *, const GError *error) {
                 if (error)
                     Console::printLine(QStringLiteral("The kill switch could not be activated: ") + QString::fromUtf8(error->message));
                 done();
             });
    };
    auto failed = [done](const GError *error) {
        Console::printLine(QStringLiteral("The kill switch could not be added: ") + QString::fromUtf8(error->message));
        done();
    };

    call(settingsPath, settingsInterface, "GetConnectionByUuid", g_variant_new("(s)", uuid().toUtf8().constData()), "(o)",
         [this, settings, activate, failed](GVariant *reply, const GError *) {
             // The lookup's error is ignored: any failure, an unknown UUID included, takes the add
             // branch.
             if (reply) {
                 const char *found = nullptr;
                 g_variant_get(reply, "(&o)", &found);
                 // Copied because `found` points into the reply, which is freed after this
                 // callback.
                 const QString path = QString::fromUtf8(found);
                 // Update2 with the in-memory flag replaces every setting of the existing
                 // connection without saving to disk; the last argument is an empty options
                 // dictionary.
                 call(found, connectionInterface, "Update2",
                      g_variant_new("(@a{sa{sv}}u@a{sv})", settings.get(), guint32(NM_SETTINGS_UPDATE2_FLAG_IN_MEMORY),
                                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                      "(a{sv})", [activate, failed, path](GVariant *, const GError *error) {
                          if (error)
                              failed(error);
                          else
                              activate(path);
                      });
             } else {
                 // Blocking autoconnect leaves activate as the only thing that brings the new
                 // connection up.
                 const guint32 flags = NM_SETTINGS_ADD_CONNECTION2_FLAG_IN_MEMORY | NM_SETTINGS_ADD_CONNECTION2_FLAG_BLOCK_AUTOCONNECT;
                 call(settingsPath, settingsInterface, "AddConnection2",
                      g_variant_new("(@a{sa{sv}}u@a{sv})", settings.get(), flags, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                      "(oa{sv})", [activate, failed](GVariant *reply, const GError *error) {
                          if (!reply) {
                              failed(error);
                              return;
                          }
                          const char *added = nullptr;
                          g_variant_get(reply, "(&o@a{sv})", &added, nullptr);
                          activate(QString::fromUtf8(added));
                      });
             }
         });
}

// The UUID lookup also matches a connection left by an earlier run of the same user; a failed
// lookup counts as nothing to lift.
void NetworkManagerKillSwitchBlock::liftNow(std::function<void()> done)
{
    call(settingsPath, settingsInterface, "GetConnectionByUuid", g_variant_new("(s)", uuid().toUtf8().constData()), "(o)",
         [this, done](GVariant *reply, const GError *) {
             if (!reply) {
                 done(); // none there
                 return;
             }
             const char *found = nullptr;
             g_variant_get(reply, "(&o)", &found);
             // Delete takes and returns nothing, hence the null parameters and reply type.
             call(found, connectionInterface, "Delete", nullptr, nullptr, [done](GVariant *, const GError *error) {
                 if (error)
                     Console::printLine(QStringLiteral("The kill switch could not be lifted: ") + QString::fromUtf8(error->message));
                 done();
             });
         });
}
