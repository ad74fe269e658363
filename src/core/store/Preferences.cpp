#include "core/store/Preferences.h"

#include "platform/Console.h"
#include "platform/settings/UserDefaults.h"

namespace {
void storeItem(const QString &key, const std::optional<QString> &value)
{
    auto &keychain = Preferences::defaultKeychain();
    if (value) {
        if (const auto error = keychain.set(*value, key, true))
            Console::printLine(QStringLiteral("saving value to keychain error: ") + error->localizedDescription());
        return;
    }
    if (const auto error = keychain.remove(key, true)) {
        Console::printLine(QStringLiteral("removing value to keychain error: ") + error->localizedDescription());
        if (const auto clearError = keychain.set(QByteArray(), key, true))
            Console::printLine(QStringLiteral("clearing value to keychain error: ") + clearError->localizedDescription());
    }
}
} // namespace

QString Preferences::keychainGroupName()
{
    return QStringLiteral("io.korvane.linux");
}

Keychain &Preferences::defaultKeychain()
{
    static Keychain keychain(keychainGroupName());
    return keychain;
}

std::optional<QString> Preferences::token() { return defaultKeychain()[QStringLiteral("token")]; }
void Preferences::setToken(const std::optional<QString> &value) { storeItem(QStringLiteral("token"), value); }
std::optional<QString> Preferences::email() { return defaultKeychain()[QStringLiteral("email")]; }
void Preferences::setEmail(const std::optional<QString> &value) { storeItem(QStringLiteral("email"), value); }
std::optional<QString> Preferences::password() { return defaultKeychain()[QStringLiteral("password")]; }
void Preferences::setPassword(const std::optional<QString> &value) { storeItem(QStringLiteral("password"), value); }
std::optional<QString> Preferences::server() { return defaultKeychain()[QStringLiteral("server")]; }
void Preferences::setServer(const std::optional<QString> &value) { storeItem(QStringLiteral("server"), value); }
std::optional<QString> Preferences::vpnUsername() { return defaultKeychain()[QStringLiteral("vpnUsername")]; }
void Preferences::setVpnUsername(const std::optional<QString> &value) { storeItem(QStringLiteral("vpnUsername"), value); }
std::optional<QString> Preferences::vpnPassword() { return defaultKeychain()[QStringLiteral("vpnPassword")]; }
void Preferences::setVpnPassword(const std::optional<QString> &value) { storeItem(QStringLiteral("vpnPassword"), value); }

std::optional<QString> Preferences::uid() { return defaultKeychain()[QStringLiteral("uid")]; }
std::optional<QString> Preferences::macSerialNumber() { return std::nullopt; }

static bool boolSetting(const char *key, bool fallback)
{
    auto &defaults = UserDefaults::standard();
    const QString k = QString::fromLatin1(key);
    return defaults.contains(k) ? defaults.boolean(k) : fallback;
}

bool Preferences::excludeLocalNetworks() { return boolSetting("ExcludeLocalNetworks", true); }
void Preferences::setExcludeLocalNetworks(bool value) { UserDefaults::standard().set(value, QStringLiteral("ExcludeLocalNetworks")); }
bool Preferences::killSwitch() { return boolSetting("KillSwitch", true); }
void Preferences::setKillSwitch(bool value) { UserDefaults::standard().set(value, QStringLiteral("KillSwitch")); }
bool Preferences::compactView() { return boolSetting("CompactView", true); }
void Preferences::setCompactView(bool value) { UserDefaults::standard().set(value, QStringLiteral("CompactView")); }
QString Preferences::countryConnected() { return UserDefaults::standard().string(QStringLiteral("CountryConnected")).value_or(QStringLiteral("VPN")); }
void Preferences::setCountryConnected(const QString &value) { UserDefaults::standard().set(value, QStringLiteral("CountryConnected")); }

qint64 Preferences::configId() { return UserDefaults::standard().integer(QStringLiteral("configId")); }
void Preferences::setConfigId(qint64 value)
{
    UserDefaults::standard().set(value, QStringLiteral("configId"));
    UserDefaults::standard().synchronize();
}
