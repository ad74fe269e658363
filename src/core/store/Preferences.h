#pragma once

#include "platform/keychain/Keychain.h"

#include <QString>

#include <optional>

// The only place that keeps anything between launches: keychain items (token,
// credentials, server, VPN credentials, device identifier), stored settings and
// a few plain user-defaults values. Never instantiated; every member is static.
class Preferences
{
public:
    Preferences() = delete;

    // The application's reverse-DNS identifier (16 characters): the keychain
    // service, the VPN password reference's service and the profile's local identifier.
    static QString keychainGroupName();

    // The keychain for keychainGroupName(), created on first use.
    static Keychain &defaultKeychain();

    // Keychain-backed text items. Setting no value removes the item.
    static std::optional<QString> token();
    static void setToken(const std::optional<QString> &value);
    static std::optional<QString> email();
    static void setEmail(const std::optional<QString> &value);
    static std::optional<QString> password();
    static void setPassword(const std::optional<QString> &value);
    static std::optional<QString> server();
    static void setServer(const std::optional<QString> &value);
    static std::optional<QString> vpnUsername();
    static void setVpnUsername(const std::optional<QString> &value);
    static std::optional<QString> vpnPassword();
    static void setVpnPassword(const std::optional<QString> &value);

    // The device identifier (keychain item "uid"), computed on first read.
    static std::optional<QString> uid();
    // The machine's hardware serial number, or no value.
    static std::optional<QString> macSerialNumber();

    // Stored settings (user defaults, with their defaults when absent).
    static bool excludeLocalNetworks();
    static void setExcludeLocalNetworks(bool value);
    static bool killSwitch();
    static void setKillSwitch(bool value);
    static bool compactView();
    static void setCompactView(bool value);
    static QString countryConnected();
    static void setCountryConnected(const QString &value);

    // The chosen region id ("configId"), 0 when absent.
    static qint64 configId();
    static void setConfigId(qint64 value);
};
