#pragma once

#include "core/controllers/KorvaneController.h"
#include "core/controllers/LoginController.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "platform/keychain/KeychainBackend.h"
#include "support/ServiceBundle.h"

#include <gio/gio.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// Helpers of the tests that run inside tests/tunnel/tunnel-env.sh: NetworkManager's D-Bus API
// on the client side, commands, ping, and the responder's security associations.
namespace TunnelTestSupport {

inline constexpr const char *nmService = "org.freedesktop.NetworkManager";
inline constexpr const char *settingsPath = "/org/freedesktop/NetworkManager/Settings";
inline constexpr const char *settingsInterface = "org.freedesktop.NetworkManager.Settings";
inline constexpr const char *connectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
// The region of the stand-in whose credentials name the tunnel environment's responder.
inline constexpr qint64 responderRegion = 9001;

inline QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Points the application at the stand-in service (at `origin`, by default where the tunnel
// environment started it), through a bundle file written into `dir`.
inline bool loadStandinBundle(const QTemporaryDir &dir, const QString &origin = env("KORVANE_TUNNEL_STANDIN_URL"))
{
    return loadServiceBundle(dir.filePath(QStringLiteral("korvane-bundle.ini")), origin + QStringLiteral("/api/"));
}

// One synchronous call to the real NetworkManager on the (client side's) system bus; null on
// a failure (printed when `warn`). Never ask it for secrets this way: it would ask this
// process's own agent, which cannot answer while the call blocks.
inline GVariant *callNetworkManager(const char *path, const char *interface, const char *method, GVariant *parameters,
                             const char *replyType, bool warn = true)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    GVariant *reply = nullptr;
    if (bus) {
        reply = g_dbus_connection_call_sync(bus, nmService, path, interface, method, parameters,
                                            replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                            10000, nullptr, &error);
        g_object_unref(bus);
    } else if (parameters) {
        g_variant_unref(g_variant_ref_sink(parameters));
    }
    if (error) {
        if (warn)
            qWarning("%s.%s: %s", interface, method, error->message);
        g_error_free(error);
    }
    return reply;
}

// The object path of the stored connection with `uuid`, or empty when NetworkManager has none.
inline QString connectionPath(const QString &uuid)
{
    GVariant *reply = callNetworkManager(settingsPath, settingsInterface, "GetConnectionByUuid",
                                         g_variant_new("(s)", uuid.toUtf8().constData()), "(o)", false);
    if (!reply)
        return {};
    const char *path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const QString result = QString::fromUtf8(path);
    g_variant_unref(reply);
    return result;
}

// The connection's settings (GetSettings, which never carries secrets) as GVariant text, or
// empty on a failure.
inline QString settingsText(const QString &path)
{
    GVariant *reply = callNetworkManager(path.toUtf8().constData(), connectionInterface, "GetSettings", nullptr,
                                         "(a{sa{sv}})");
    if (!reply)
        return {};
    gchar *text = g_variant_print(reply, TRUE);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    g_variant_unref(reply);
    return result;
}

// A string dictionary of one setting (e.g. "vpn", "data").
inline QMap<QString, QString> settingStrings(const QString &path, const char *setting, const char *key)
{
    QMap<QString, QString> result;
    GVariant *reply = callNetworkManager(path.toUtf8().constData(), connectionInterface, "GetSettings", nullptr,
                                         "(a{sa{sv}})");
    if (!reply)
        return result;
    GVariant *all = g_variant_get_child_value(reply, 0);
    if (GVariant *values = g_variant_lookup_value(all, setting, G_VARIANT_TYPE("a{sv}"))) {
        if (GVariant *dictionary = g_variant_lookup_value(values, key, G_VARIANT_TYPE("a{ss}"))) {
            GVariantIter iter;
            g_variant_iter_init(&iter, dictionary);
            const char *name = nullptr;
            const char *value = nullptr;
            while (g_variant_iter_next(&iter, "{&s&s}", &name, &value))
                result.insert(QString::fromUtf8(name), QString::fromUtf8(value));
            g_variant_unref(dictionary);
        }
        g_variant_unref(values);
    }
    g_variant_unref(all);
    g_variant_unref(reply);
    return result;
}

// The keyfile in which NetworkManager keeps the connection (its "Filename" property).
inline QString connectionFile(const QString &path)
{
    GVariant *reply = callNetworkManager(path.toUtf8().constData(), "org.freedesktop.DBus.Properties", "Get",
                                         g_variant_new("(ss)", connectionInterface, "Filename"), "(v)");
    if (!reply)
        return {};
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const QString result = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
        ? QString::fromUtf8(g_variant_get_string(value, nullptr))
        : QString();
    g_variant_unref(value);
    g_variant_unref(reply);
    return result;
}

inline QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `program` to its end (bounded); returns its standard output, or no value when it failed.
inline std::optional<QString> run(const QString &program, const QStringList &arguments, int timeoutMs = 15000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Pings `address` (the responder's inner address by default); true when it answered.
inline bool ping(int count, int waitSeconds, const QString &address = QString())
{
    const QString target = address.isEmpty() ? env("KORVANE_TUNNEL_INNER_ADDRESS") : address;
    return run(QStringLiteral("ping"), {QStringLiteral("-c"), QString::number(count), QStringLiteral("-W"),
                                        QString::number(waitSeconds), target},
               (count + 1) * waitSeconds * 1000 + 5000)
        .has_value();
}

// One security association as listed by `tunnel-env.sh sas`: its kind ("ike" or "child") and fields.
struct SecurityAssociation {
    QString kind;
    QMap<QString, QString> fields;
};

// The responder's security associations, or no value when it cannot be asked.
inline std::optional<QList<SecurityAssociation>> responderSAs()
{
    const auto listing = run(env("KORVANE_TUNNEL_ENV"), {QStringLiteral("sas")});
    if (!listing)
        return std::nullopt;
    QList<SecurityAssociation> result;
    for (const QString &line : listing->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        SecurityAssociation sa{words.value(0), {}};
        for (const QString &word : words.mid(1)) {
            const qsizetype equals = word.indexOf(QLatin1Char('='));
            if (equals > 0)
                sa.fields.insert(word.left(equals), word.mid(equals + 1));
        }
        result.append(sa);
    }
    return result;
}

inline bool setResponderEapSecret(const QString &secret)
{
    return run(env("KORVANE_TUNNEL_ENV"), {QStringLiteral("eap-secret"), secret}).has_value();
}

// Logs the stand-in's demo account in, as the log-in screen does, and makes the main screen's
// controller, which connects to the responder's region as a click on it in the list does. The
// controller once connected; null (with the step printed) when a step failed.
inline std::unique_ptr<KorvaneController> logInAndConnectToTheResponder()
{
    LoginController login;
    QSignalSpy loginResults(&login, &LoginController::loginResultChanged);
    login.loginPressed(QStringLiteral("demo@korvane.io"), QStringLiteral("korvane-demo"));
    if (!loginResults.wait(10000) || login.loginResult() != Status::logInTrue) {
        qWarning("the demo account's log-in failed");
        return nullptr;
    }
    auto main = std::make_unique<KorvaneController>();
    main->viewDidLoad();
    if (!QTest::qWaitFor([&] { return main->connected() == NEVPNStatus::disconnected; }, 10000)) {
        qWarning("the VPN profile's status was not read");
        return nullptr;
    }
    main->loadRegions();
    if (!QTest::qWaitFor([&] { return main->regionById(responderRegion).has_value(); }, 10000)) {
        qWarning("the responder's region was not listed");
        return nullptr;
    }
    main->didSelectRegion(responderRegion);
    if (!QTest::qWaitFor([&] { return main->connected() == NEVPNStatus::connected; }, 20000)) {
        qWarning("the tunnel to the responder did not come up");
        return nullptr;
    }
    return main;
}

// Everything the application keeps in the keychain, with the VPN password item's reference.
inline QMap<QString, QString> keychainSnapshot()
{
    QMap<QString, QString> snapshot;
    for (const char *key : {"token", "email", "password", "server", "vpnUsername", "vpnPassword"})
        snapshot.insert(QString::fromLatin1(key), Preferences::defaultKeychain()[QString::fromLatin1(key)].value_or(QStringLiteral("<none>")));
    KeychainBackend::Item item;
    const int status = KeychainBackend::system().copyMatching(Preferences::keychainGroupName(), QStringLiteral("vpnPassword"), &item);
    snapshot.insert(QStringLiteral("vpnPassword reference"),
                    status == KeychainBackend::Success ? QString::fromUtf8(item.persistentReference) : QString::number(status));
    return snapshot;
}

} // namespace TunnelTestSupport

namespace TunnelTestSupport {

// Runs `tunnel-env.sh ARG...` (responder control, NetworkManager restart); true on success.
inline bool tunnelEnv(const QStringList &arguments, int timeoutMs = 40000)
{
    return run(env("KORVANE_TUNNEL_ENV"), arguments, timeoutMs).has_value();
}

// The packets the responder received in its tunnel (summed over its CHILD SAs), or -1.
inline qint64 responderPacketsIn()
{
    const auto sas = responderSAs();
    if (!sas)
        return -1;
    qint64 total = 0;
    for (const SecurityAssociation &sa : *sas) {
        if (sa.kind == QStringLiteral("child"))
            total += sa.fields.value(QStringLiteral("packets-in")).toLongLong();
    }
    return total;
}

} // namespace TunnelTestSupport
