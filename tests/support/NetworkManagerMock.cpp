/*
 * Reads and drives a NetworkManager mock on the system D-Bus through GLib. Every query goes
 * through call(), which takes the system bus for each call and makes one synchronous call with a
 * ten-second timeout. Helpers unwrap replies: paths() turns an object-path array into strings,
 * settings() and settingValue() dig values out of GetSettings, and strings() reads a string
 * dictionary. Methods aimed at mainObject use the mock's own interface to reset it, read what it
 * recorded and change its behaviour. Each returns an empty or zero result when its call fails.
 */
#include "support/NetworkManagerMock.h"

#include <gio/gio.h>

#include <QtGlobal>

namespace {
// Bus name every call goes to; each object path below is looked up under it.
constexpr const char *service = "org.freedesktop.NetworkManager";
constexpr const char *mockInterface = "org.freedesktop.DBus.Mock";
constexpr const char *mainObject = "/org/freedesktop";

// Calls a method and returns its reply (null after printing the error).
GVariant *call(const char *path, const char *interface, const char *method, GVariant *parameters, const char *replyType)
{
    // (An object that went away between two calls leaves an empty path.)
    if (!g_variant_is_object_path(path)) {
        // Parameters made by g_variant_new are floating, so ref_sink followed by unref frees them
        // when no call takes them.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError *error = nullptr;
    // A reference to the system bus is taken for each call and released right after it.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        qWarning("system bus: %s", error->message);
        g_error_free(error);
        return nullptr;
    }
    // The call consumes the floating parameters; a replyType such as "(ao)" makes GIO reject a
    // reply of any other shape.
    GVariant *reply = g_dbus_connection_call_sync(bus, service, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        qWarning("%s.%s: %s", interface, method, error->message);
        g_error_free(error);
    }
    return reply;
}

NetworkManagerMock::Strings strings(GVariant *dictionary)
{
    NetworkManagerMock::Strings result;
    // Anything that is not a string-to-string dictionary, null included, gives an empty map.
    if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE("a{ss}")))
        return result;
    GVariantIter iter;
    g_variant_iter_init(&iter, dictionary);
    const char *key = nullptr;
    const char *value = nullptr;
    // The &s formats borrow strings from the dictionary, so they are copied into QStrings before
    // it is freed.
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
        result.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return result;
}

QStringList paths(GVariant *reply)
{
    QStringList result;
    if (!reply)
        return result;
    GVariant *array = g_variant_get_child_value(reply, 0);
    // A Properties.Get reply holds the array inside a variant, which is unwrapped here.
    if (g_variant_is_of_type(array, G_VARIANT_TYPE_VARIANT)) {
        GVariant *inner = g_variant_get_variant(array);
        g_variant_unref(array);
        array = inner;
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const char *path = nullptr;
    while (g_variant_iter_next(&iter, "&o", &path))
        result.append(QString::fromUtf8(path));
    g_variant_unref(array);
    g_variant_unref(reply);
    return result;
}

// The reply of GetSettings (a{sa{sv}}), or null.
GVariant *settings(const QString &connectionPath)
{
    GVariant *reply = call(connectionPath.toUtf8().constData(), "org.freedesktop.NetworkManager.Settings.Connection",
                           "GetSettings", nullptr, "(a{sa{sv}})");
    if (!reply)
        return nullptr;
    // Returns only the a{sa{sv}} dictionary, which the caller must free.
    GVariant *all = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return all;
}

// One value of a setting, or null.
GVariant *settingValue(const QString &connectionPath, const QString &setting, const QString &key)
{
    GVariant *all = settings(connectionPath);
    if (!all)
        return nullptr;
    // The group must be a{sv}; a missing group or key gives null.
    GVariant *values = g_variant_lookup_value(all, setting.toUtf8().constData(), G_VARIANT_TYPE("a{sv}"));
    g_variant_unref(all);
    if (!values)
        return nullptr;
    // No expected type is given, so each caller checks the value's type itself.
    GVariant *value = g_variant_lookup_value(values, key.toUtf8().constData(), nullptr);
    g_variant_unref(values);
    return value;
}

NetworkManagerMock::Strings mockStrings(const char *method)
{
    // Mock methods that return one a{ss}, GetLastVpnSecrets and GetSecretAgents, share this
    // reader.
    GVariant *reply = call(mainObject, mockInterface, method, nullptr, "(a{ss})");
    if (!reply)
        return {};
    GVariant *dictionary = g_variant_get_child_value(reply, 0);
    auto result = strings(dictionary);
    g_variant_unref(dictionary);
    g_variant_unref(reply);
    return result;
}
} // namespace

void NetworkManagerMock::reset()
{
    // Reset goes to the mock on mainObject; its reply carries nothing and is only freed.
    if (GVariant *reply = call(mainObject, mockInterface, "Reset", nullptr, nullptr))
        g_variant_unref(reply);
}

QStringList NetworkManagerMock::connections()
{
    // The object paths returned by Settings.ListConnections, in the order given.
    return paths(call("/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
                      "ListConnections", nullptr, "(ao)"));
}

QStringList NetworkManagerMock::activeConnections()
{
    // Reads the ActiveConnections property; paths() unwraps the variant it arrives in.
    return paths(call("/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.freedesktop.NetworkManager", "ActiveConnections"), "(v)"));
}

QString NetworkManagerMock::settingText(const QString &connectionPath, const QString &setting, const QString &key)
{
    GVariant *value = settingValue(connectionPath, setting, key);
    if (!value)
        return {};
    QString result;
    // Only string values are read; any other type gives an empty text, the same as a missing key.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        result = QString::fromUtf8(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    return result;
}

NetworkManagerMock::Strings NetworkManagerMock::settingStrings(const QString &connectionPath, const QString &setting,
                                                               const QString &key)
{
    GVariant *value = settingValue(connectionPath, setting, key);
    const auto result = strings(value);
    // strings() accepts null, but the unref must be skipped for it.
    if (value)
        g_variant_unref(value);
    return result;
}

QStringList NetworkManagerMock::settingNames(const QString &connectionPath)
{
    QStringList result;
    if (GVariant *all = settings(connectionPath)) {
        GVariantIter iter;
        g_variant_iter_init(&iter, all);
        const char *name = nullptr;
        // The @a{sv} slot given a null pointer skips each group's values, keeping only the names.
        while (g_variant_iter_next(&iter, "{&s@a{sv}}", &name, nullptr))
            result.append(QString::fromUtf8(name));
        g_variant_unref(all);
    }
    return result;
}

QStringList NetworkManagerMock::settingKeys(const QString &connectionPath, const QString &setting)
{
    QStringList result;
    GVariant *all = settings(connectionPath);
    if (!all)
        return result;
    if (GVariant *values = g_variant_lookup_value(all, setting.toUtf8().constData(), G_VARIANT_TYPE("a{sv}"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, values);
        const char *key = nullptr;
        // As above, the v slot receives nothing, so only the keys are kept.
        while (g_variant_iter_next(&iter, "{&sv}", &key, nullptr))
            result.append(QString::fromUtf8(key));
        g_variant_unref(values);
    }
    g_variant_unref(all);
    return result;
}

NetworkManagerMock::Strings NetworkManagerMock::lastVpnSecrets()
{
    return mockStrings("GetLastVpnSecrets");
}

QList<uint> NetworkManagerMock::secretRequestFlags()
{
    QList<uint> result;
    // The mock's recorded secret-request flags, as 32-bit numbers in the order the mock returns
    // them.
    GVariant *reply = call(mainObject, mockInterface, "GetSecretRequestFlags", nullptr, "(au)");
    if (!reply)
        return result;
    GVariant *array = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    guint32 flags = 0;
    while (g_variant_iter_next(&iter, "u", &flags))
        result.append(flags);
    g_variant_unref(array);
    g_variant_unref(reply);
    return result;
}

NetworkManagerMock::Strings NetworkManagerMock::secretAgents()
{
    return mockStrings("GetSecretAgents");
}

void NetworkManagerMock::replaceMethod(const QString &path, const QString &interface, const QString &name,
                                       const QString &inSignature, const QString &outSignature, const QString &code)
{
    // Asks the mock object at path to add method name on interface, with the given in and out
    // signatures and code for the mock to run.
    GVariant *reply = call(path.toUtf8().constData(), mockInterface, "AddMethod",
                           g_variant_new("(sssss)", interface.toUtf8().constData(), name.toUtf8().constData(),
                                         inSignature.toUtf8().constData(), outSignature.toUtf8().constData(),
                                         code.toUtf8().constData()),
                           nullptr);
    if (reply)
        g_variant_unref(reply);
}

QString NetworkManagerMock::settingValueText(const QString &connectionPath, const QString &setting, const QString &key)
{
    GVariant *value = settingValue(connectionPath, setting, key);
    if (!value)
        return {};
    // Prints the value in GVariant text form with type annotations, so tests can compare a value
    // of any type as text.
    gchar *text = g_variant_print(value, TRUE);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    g_variant_unref(value);
    return result;
}

QStringList NetworkManagerMock::routes(const QString &connectionPath, const QString &setting)
{
    QStringList result;
    // Reads the route-data key of the given setting group, expected as a list of dictionaries.
    GVariant *value = settingValue(connectionPath, setting, QStringLiteral("route-data"));
    if (!value)
        return result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("aa{sv}"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        GVariant *route = nullptr;
        while (g_variant_iter_next(&iter, "@a{sv}", &route)) {
            const char *dest = nullptr;
            guint32 prefix = 0;
            guint32 metric = 0;
            g_variant_lookup(route, "dest", "&s", &dest);
            g_variant_lookup(route, "prefix", "u", &prefix);
            QString text = QString::fromUtf8(dest ? dest : "") + QLatin1Char('/') + QString::number(prefix);
            // The metric is added only when the route has one.
            if (g_variant_lookup(route, "metric", "u", &metric))
                text += QStringLiteral(" metric ") + QString::number(metric);
            result.append(text);
            g_variant_unref(route);
        }
    }
    g_variant_unref(value);
    return result;
}

uint NetworkManagerMock::saveFlags(const QString &connectionPath)
{
    // Asks the mock for the save flags it recorded for the connection; 0 when the call fails.
    GVariant *reply = call(mainObject, mockInterface, "GetSaveFlags", g_variant_new("(o)", connectionPath.toUtf8().constData()), "(u)");
    if (!reply)
        return 0;
    guint32 flags = 0;
    g_variant_get(reply, "(u)", &flags);
    g_variant_unref(reply);
    return flags;
}

QString NetworkManagerMock::activeConnectionOf(const QString &activePath)
{
    GVariant *reply = call(activePath.toUtf8().constData(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.NetworkManager.Connection.Active", "Connection"), "(v)");
    if (!reply)
        return {};
    GVariant *value = nullptr;
    // The Connection property is an object path inside a variant; g_variant_get_string reads
    // object paths as well as strings.
    g_variant_get(reply, "(v)", &value);
    const QString result = QString::fromUtf8(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    g_variant_unref(reply);
    return result;
}

uint NetworkManagerMock::activeConnectionState(const QString &activePath)
{
    GVariant *reply = call(activePath.toUtf8().constData(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.NetworkManager.Connection.Active", "State"), "(v)");
    if (!reply)
        return 0;
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A value that is not uint32 reads as 0, the same as a failed call.
    const uint result = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return result;
}

void NetworkManagerMock::setConnectivity(uint connectivity)
{
    // Passes the connectivity value to the mock as a uint32; the empty reply is only freed.
    if (GVariant *reply = call(mainObject, mockInterface, "SetConnectivity", g_variant_new("(u)", connectivity), nullptr))
        g_variant_unref(reply);
}

void NetworkManagerMock::deactivate(const QString &activePath)
{
    // Goes to the NetworkManager object's own DeactivateConnection, not to the mock interface.
    if (GVariant *reply = call("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "DeactivateConnection",
                               g_variant_new("(o)", activePath.toUtf8().constData()), nullptr))
        g_variant_unref(reply);
}

void NetworkManagerMock::stallVpnActivations(bool stall)
{
    // Turns the mock's stalling of VPN activations on or off; the reply is only freed.
    if (GVariant *reply = call(mainObject, mockInterface, "StallVpnActivations", g_variant_new("(b)", stall), nullptr))
        g_variant_unref(reply);
}
