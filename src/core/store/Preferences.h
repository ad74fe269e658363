#pragma once

#include "core/store/StoredSetting.h"
#include "core/store/VPNProtocol.h"
#include "platform/keychain/Keychain.h"

#include <QHostAddress>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The only place that keeps anything between launches: keychain items (token,
// credentials, server, VPN credentials, device identifier), stored settings and
// a few plain user-defaults values. Never instantiated; every member is static.
// Nothing is cached: every read goes to the keychain or the user defaults.
class Preferences
{
public:
    Preferences() = delete;

    // The storage key names, each equal to its own name. The accessors below write their
    // keys as literals; note that the stored setting "VPNProtocol" differs from vpnProtocol.
    struct Keys {
        Keys() = delete;
        static constexpr QLatin1StringView onboardingShown{"onboardingShown"};
        static constexpr QLatin1StringView termsShown{"termsShown"};
        static constexpr QLatin1StringView reconnect{"reconnect"};
        static constexpr QLatin1StringView token{"token"};
        static constexpr QLatin1StringView email{"email"};
        static constexpr QLatin1StringView uid{"uid"};
        static constexpr QLatin1StringView server{"server"};
        static constexpr QLatin1StringView password{"password"};
        static constexpr QLatin1StringView vpnProtocol{"vpnProtocol"};
        static constexpr QLatin1StringView vpnPassword{"vpnPassword"};
        static constexpr QLatin1StringView vpnUsername{"vpnUsername"};
        static constexpr QLatin1StringView sharedSecret{"sharedSecret"};
        static constexpr QLatin1StringView updated{"updated"};
        static constexpr QLatin1StringView configId{"configId"};
    };

    // The application's reverse-DNS identifier (16 characters): the keychain
    // service, the VPN password reference's service and the profile's local identifier.
    static QString keychainGroupName();

    // The keychain for keychainGroupName(), created on first use.
    static Keychain &defaultKeychain();

    // Keychain-backed text items ("token", "email", "password", "server", "vpnUsername",
    // "vpnPassword"). Getters give no value when the item is absent or cannot be read.
    // Setters store the value; no value removes the item. Failures are printed
    // ("saving value to keychain error: ", "removing value to keychain error: ", and after a
    // failed removal the item is overwritten with empty data, "clearing value to keychain
    // error: " when that fails too) and never reach the caller.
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

    // Stores "vpnUsername", "vpnPassword" and "server", in this order, as their setters do
    // (a failure of one is printed as theirs is and does not stop the others), but all in one
    // go and without waiting for the keychain: `completion` runs once on the event loop, after
    // this call has returned, when all three are done.
    static void setVpnCredentials(const QString &username, const QString &password, const QString &server,
                                  std::function<void()> completion);

    // Stores the account of a log-in or sign-up: its "email", "password" and "token" change
    // together. The items of the account stored before are removed first; when a write fails,
    // the items this call wrote are removed again, so the keychain never holds items of two
    // accounts. A locked or missing default collection is first made usable through the
    // keyring's own prompt. `completion` runs once, on the main loop after this call has
    // returned: no value when everything was stored, else the keychain's failure.
    static void storeAccount(const QString &token, const QString &email, const QString &password,
                             std::function<void(std::optional<Error>)> completion);

    // The device identifier (keychain item "uid"): the stored one, else derived from the
    // hardware serial number (SHA-256, first 16 bytes as an upper-case UUID, printed as
    // "Your UUID is ...") or random when there is none, then stored.
    static std::optional<QString> uid();
    // The machine's hardware serial number, or no value.
    static std::optional<QString> macSerialNumber();

    // Stored settings on the standard user defaults, with their defaults when absent.
    // Each has a binding: the one StoredSetting object of its key, created on first use,
    // for views to read, write and observe.
    static bool excludeLocalNetworks();                 // "ExcludeLocalNetworks", default true
    static void setExcludeLocalNetworks(bool value);
    static StoredSetting &excludeLocalNetworksBinding();
    static bool killSwitch();                           // "KillSwitch", default true
    static void setKillSwitch(bool value);
    static StoredSetting &killSwitchBinding();
    static bool compactView();                          // "CompactView", default true
    static void setCompactView(bool value);
    static StoredSetting &compactViewBinding();
    static QString countryConnected();                  // "CountryConnected", default "VPN"
    static void setCountryConnected(const QString &value);
    static StoredSetting &countryConnectedBinding();
    static VPNProtocol vpnProtocol();                   // "VPNProtocol", default Optimal
    static void setVpnProtocol(VPNProtocol value);
    static StoredSetting &vpnProtocolBinding();
    static VPNProtocol connectedProtocol();             // "ConnectedVPNProtocol", default Optimal
    static void setConnectedProtocol(VPNProtocol value);
    static StoredSetting &connectedProtocolBinding();

    // The chosen region id ("configId"), 0 when absent. The setter synchronizes the defaults.
    static qint64 configId();
    static void setConfigId(qint64 value);

    // The addresses the service API's host was last found at ("ServiceAddresses": the host's
    // name, then its addresses), for when the name cannot be looked up (while the kill
    // switch's block sends DNS nowhere). None for another host or when none were kept. The
    // setter synchronizes the defaults; no addresses removes the entry.
    static QList<QHostAddress> serviceAddresses(const QString &host);
    static void setServiceAddresses(const QString &host, const QList<QHostAddress> &addresses);

    // Flags, false when absent. The setters synchronize the defaults.
    static bool onboardingShown();
    static void setOnboardingShown(bool value);
    static bool termsShown();
    static void setTermsShown(bool value);
    static bool updated();
    static void setUpdated(bool value);
};
