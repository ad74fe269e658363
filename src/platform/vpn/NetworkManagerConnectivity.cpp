/*
 * Follows NetworkManager's Connectivity property over the system D-Bus. The constructor asks for
 * the bus asynchronously. Once it arrives, busReady subscribes to PropertiesChanged and watches
 * the service name: the name appearing triggers a fresh Get through readProperty, and the name
 * vanishing resets the state to 0. Every path ends in setState, which emits onlineChanged only
 * when isOnline flips. One cancellable, cancelled on destruction, covers the pending bus request
 * and property reads.
 */
#include "platform/vpn/NetworkManagerConnectivity.h"

namespace {
constexpr const char *service = "org.freedesktop.NetworkManager";
constexpr const char *path = "/org/freedesktop/NetworkManager";
} // namespace

NetworkManagerConnectivity::NetworkManagerConnectivity(QObject *parent) : NetworkConnectivity(parent)
{
    // Until the bus and a first value arrive, m_state stays 0, which isOnline reads as online.
    g_bus_get(G_BUS_TYPE_SYSTEM, m_cancellable, busReady, this);
}

NetworkManagerConnectivity::~NetworkManagerConnectivity()
{
    // Cancelling first makes a pending bus request or property read finish with a cancellation
    // error; neither callback then touches this object.
    g_cancellable_cancel(m_cancellable);
    if (m_bus) {
        if (m_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
        if (m_watch)
            g_bus_unwatch_name(m_watch);
        g_object_unref(m_bus);
    }
    g_object_unref(m_cancellable);
}

void NetworkManagerConnectivity::busReady(GObject *, GAsyncResult *result, gpointer data)
{
    GDBusConnection *bus = g_bus_get_finish(result, nullptr);
    if (!bus)
        return; // cancelled, or no system bus: stays online
    auto *self = static_cast<NetworkManagerConnectivity *>(data);
    self->m_bus = bus;
    self->m_subscription = g_dbus_connection_signal_subscribe(
        bus, service, "org.freedesktop.DBus.Properties", "PropertiesChanged", path, "org.freedesktop.NetworkManager",
        G_DBUS_SIGNAL_FLAGS_NONE, propertiesChanged, self, nullptr);
    // NetworkManager (re)starting: read the property afresh; gone: unknown.
    self->m_watch = g_bus_watch_name_on_connection(
        bus, service, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection *, const char *, const char *, gpointer data) {
            static_cast<NetworkManagerConnectivity *>(data)->readProperty();
        },
        [](GDBusConnection *, const char *, gpointer data) { static_cast<NetworkManagerConnectivity *>(data)->setState(0); },
        self, nullptr);
}

void NetworkManagerConnectivity::readProperty()
{
    if (!m_bus)
        return;
    g_dbus_connection_call(m_bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.NetworkManager", "Connectivity"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 25000, m_cancellable, propertyRead, this);
}

void NetworkManagerConnectivity::propertyRead(GObject *source, GAsyncResult *result, gpointer data)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // Cancellation means the object is being destroyed, so data must not be touched; any other
        // failure is read as unknown (0), that is, online.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (!cancelled)
            static_cast<NetworkManagerConnectivity *>(data)->setState(0);
        return;
    }
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A reply of any other type leaves the state as it was.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        static_cast<NetworkManagerConnectivity *>(data)->setState(g_variant_get_uint32(value));
    g_variant_unref(value);
    g_variant_unref(reply);
}

void NetworkManagerConnectivity::propertiesChanged(GDBusConnection *, const char *, const char *, const char *, const char *,
                                                   GVariant *parameters, gpointer data)
{
    // Child 1 of PropertiesChanged's (sa{sv}as) arguments is the changed-properties dictionary; a
    // signal without Connectivity in it leaves the state alone.
    GVariant *changed = g_variant_get_child_value(parameters, 1);
    guint32 state = 0;
    if (g_variant_lookup(changed, "Connectivity", "u", &state))
        static_cast<NetworkManagerConnectivity *>(data)->setState(state);
    g_variant_unref(changed);
}

void NetworkManagerConnectivity::setState(guint32 state)
{
    // Example: going from state 4 to 1 turns isOnline from true to false and emits false; going
    // from 0 to 4 emits nothing, since both states read as online.
    const bool was = isOnline();
    m_state = state;
    if (isOnline() != was)
        Q_EMIT onlineChanged(isOnline());
}
