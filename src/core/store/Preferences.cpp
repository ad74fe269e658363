/*
 * Stores the application's state: the account, the VPN credentials and the uid in the keychain,
 * and settings and flags in the user defaults. The token, e-mail and password setters announce
 * each change through CredentialsNotifier. storeAccount writes those three items as a unit. When
 * the keychain refuses to work without interaction, it retries once after the system prepares its
 * default collection. The enumerated settings are StoredSetting objects made on first use, and the
 * uid is derived once and then read from the keychain.
 */
#include "core/store/Preferences.h"

#include "core/store/CredentialsNotifier.h"
#include "platform/Console.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/device/SerialNumberSource.h"
#include "platform/settings/UserDefaults.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QUuid>

#include <array>
#include <memory>
#include <mutex>

namespace {

void printSaveFailure(const std::optional<Error> &error)
{
    if (error)
        Console::printLine(QStringLiteral("saving value to keychain error: ") + error->localizedDescription());
}

// A value writes the item; nullopt removes it. When removal fails, the item is overwritten with
// empty bytes so that its old value does not stay behind, and both failures are printed.
void storeItem(const QString &key, const std::optional<QString> &value)
{
    auto &keychain = Preferences::defaultKeychain();
    if (value) {
        printSaveFailure(keychain.set(*value, key, true));
        return;
    }
    if (const auto error = keychain.remove(key, true)) {
        Console::printLine(QStringLiteral("removing value to keychain error: ") + error->localizedDescription());
        if (const auto clearError = keychain.set(QByteArray(), key, true))
            Console::printLine(QStringLiteral("clearing value to keychain error: ") + clearError->localizedDescription());
    }
}

// One attempt at storing an account (see Preferences::storeAccount).
std::optional<Error> writeAccount(const QString &token, const QString &email, const QString &password)
{
    auto &keychain = Preferences::defaultKeychain();
    const QString tokenKey = QStringLiteral("token");
    const QString emailKey = QStringLiteral("email");
    const QString passwordKey = QStringLiteral("password");
    // The token first: without it no account counts as logged in.
    for (const QString &key : {tokenKey, emailKey, passwordKey}) {
        // Any failed removal returns before anything is written, and the items already removed
        // stay absent.
        if (auto error = keychain.remove(key, true))
            return error;
    }
    // The token last, so that it never stands beside a partial account.
    const std::pair<QString, QString> items[] = {{emailKey, email}, {passwordKey, password}, {tokenKey, token}};
    QStringList written;
    for (const auto &[key, value] : items) {
        // When a write fails, the items this attempt already wrote are removed again. If the
        // password write fails, the e-mail is removed and the token was never written. Failures of
        // that clean-up are only printed; the write's own error is returned.
        if (auto error = keychain.set(value, key, true)) {
            for (const QString &done : std::as_const(written)) {
                if (const auto removeError = keychain.remove(done, true))
                    Console::printLine(QStringLiteral("removing value to keychain error: ")
                                       + removeError->localizedDescription());
            }
            return error;
        }
        written.append(key);
    }
    return std::nullopt;
}

// The stored settings, one row per key. Each row's StoredSetting is made on first use and
// then lives for the process.
enum SettingId {
    // The enumerators index the tables below. SettingCount must stay last, because it sizes them.
    ExcludeLocalNetworksSetting,
    KillSwitchSetting,
    CompactViewSetting,
    CountryConnectedSetting,
    VpnProtocolSetting,
    ConnectedProtocolSetting,
    SettingCount,
};

struct SettingRow {
    const char *key;
    StoredSetting::Type type;
    // A function rather than a value, so each default is built only when its setting is first
    // made.
    QVariant (*defaultValue)();
};

const std::array<SettingRow, SettingCount> &settingRows()
{
    using Type = StoredSetting::Type;
    // The row order must follow SettingId, because rows are looked up by its value.
    static const std::array<SettingRow, SettingCount> rows = {{
        {"ExcludeLocalNetworks", Type::Boolean, [] { return QVariant(true); }},
        {"KillSwitch", Type::Boolean, [] { return QVariant(true); }},
        {"CompactView", Type::Boolean, [] { return QVariant(true); }},
        {"CountryConnected", Type::Text, [] { return QVariant(QStringLiteral("VPN")); }},
        {"VPNProtocol", Type::Protocol, [] { return QVariant(VPNProtocol(VPNProtocol::Optimal).rawValue()); }},
        {"ConnectedVPNProtocol", Type::Protocol, [] { return QVariant(VPNProtocol(VPNProtocol::Optimal).rawValue()); }},
    }};
    return rows;
}

StoredSetting &storedSetting(SettingId id)
{
    // One once_flag per row makes first creation safe from any thread. Each StoredSetting is made
    // at most once and never freed, so the returned references stay valid.
    static std::array<std::once_flag, SettingCount> created;
    static std::array<std::unique_ptr<StoredSetting>, SettingCount> settings;
    std::call_once(created[id], [id] {
        const SettingRow &row = settingRows()[id];
        settings[id] = std::make_unique<StoredSetting>(QString::fromLatin1(row.key), row.type, row.defaultValue());
    });
    return *settings[id];
}

VPNProtocol protocolSetting(SettingId id)
{
    // Stored text that is not a known protocol raw value reads as Optimal.
    return VPNProtocol::fromRawValue(storedSetting(id).textValue()).value_or(VPNProtocol::Optimal);
}

void setFlag(const QString &key, bool value)
{
    auto &defaults = UserDefaults::standard();
    defaults.set(value, key);
    defaults.synchronize();
}

// The canonical upper-case UUID text of the first 16 bytes of SHA-256(serial).
QString uuidFromSerial(const QString &serial)
{
    const QByteArray digest = QCryptographicHash::hash(serial.toUtf8(), QCryptographicHash::Sha256);
    // The same serial always yields the same identifier, even after the stored uid is erased. The
    // first 16 of the 32 digest bytes are read in RFC 4122 byte order.
    return QUuid::fromRfc4122(digest.first(16)).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString Preferences::keychainGroupName()
{
    return QStringLiteral("io.korvane.linux");
}

Keychain &Preferences::defaultKeychain()
{
    // One keychain for the process, opened on first use.
    static Keychain keychain(keychainGroupName());
    return keychain;
}

std::optional<QString> Preferences::token() { return defaultKeychain()[QStringLiteral("token")]; }
// The three account setters notify after the write whether or not it succeeded, so listeners must
// re-read the keychain rather than assume a new value.
void Preferences::setToken(const std::optional<QString> &value) { storeItem(QStringLiteral("token"), value); CredentialsNotifier::shared().notifyChanged(); }
std::optional<QString> Preferences::email() { return defaultKeychain()[QStringLiteral("email")]; }
void Preferences::setEmail(const std::optional<QString> &value) { storeItem(QStringLiteral("email"), value); CredentialsNotifier::shared().notifyChanged(); }
std::optional<QString> Preferences::password() { return defaultKeychain()[QStringLiteral("password")]; }
void Preferences::setPassword(const std::optional<QString> &value) { storeItem(QStringLiteral("password"), value); CredentialsNotifier::shared().notifyChanged(); }
std::optional<QString> Preferences::server() { return defaultKeychain()[QStringLiteral("server")]; }
// The server and VPN credential setters write without notifying.
void Preferences::setServer(const std::optional<QString> &value) { storeItem(QStringLiteral("server"), value); }
std::optional<QString> Preferences::vpnUsername() { return defaultKeychain()[QStringLiteral("vpnUsername")]; }
void Preferences::setVpnUsername(const std::optional<QString> &value) { storeItem(QStringLiteral("vpnUsername"), value); }
std::optional<QString> Preferences::vpnPassword() { return defaultKeychain()[QStringLiteral("vpnPassword")]; }
void Preferences::setVpnPassword(const std::optional<QString> &value) { storeItem(QStringLiteral("vpnPassword"), value); }

void Preferences::setVpnCredentials(const QString &username, const QString &password, const QString &server,
                                    std::function<void()> completion)
{
    // The three items go to the keychain in one call. Its callback prints each failure, then calls
    // completion once without passing any error on.
    defaultKeychain().set({{QStringLiteral("vpnUsername"), username},
                           {QStringLiteral("vpnPassword"), password},
                           {QStringLiteral("server"), server}},
                          [completion = std::move(completion)](const QList<std::optional<Error>> &results) {
                              for (const auto &error : results)
                                  printSaveFailure(error);
                              completion();
                          });
}

void Preferences::storeAccount(const QString &token, const QString &email, const QString &password,
                               std::function<void(std::optional<Error>)> completion)
{
    std::optional<Error> error = writeAccount(token, email, password);
    // Only a keychain that needs interaction or is not available leads to preparing the
    // collection. Success and every other error complete directly with the first attempt's result.
    const bool needsPrompt = error && error->domain == Keychain::errorDomain()
        && (error->code == KeychainBackend::InteractionNotAllowed || error->code == KeychainBackend::NotAvailable);
    if (!needsPrompt) {
        // Deferred to a later event-loop turn, so the completion never runs before storeAccount
        // returns.
        QTimer::singleShot(0, [completion = std::move(completion), error] { completion(error); });
        return;
    }
    KeychainBackend::system().prepareDefaultCollection(
        [token, email, password, completion = std::move(completion), error](int status) {
            // A status other than success becomes a keychain-domain error carrying that status as
            // its code. After success the account is written again once, and that attempt's result
            // is final.
            if (status != KeychainBackend::Success) {
                completion(Error{Keychain::errorDomain(), status, KeychainBackend::statusMessage(status)});
                return;
            }
            completion(writeAccount(token, email, password));
        });
}

std::optional<QString> Preferences::uid()
{
    const QString key = QStringLiteral("uid");
    auto &keychain = defaultKeychain();
    // A stored uid is returned unchanged; the serial number is read only when none is stored.
    if (const auto stored = keychain[key])
        return stored;

    QString identifier;
    const auto serial = macSerialNumber();
    // An empty serial counts as none and leads to a random identifier.
    if (serial && !serial->isEmpty())
        identifier = uuidFromSerial(*serial);
    // Only an identifier derived from the serial is printed; a random one is not.
    if (!identifier.isEmpty())
        Console::printLine(QStringLiteral("Your UUID is ") + identifier);
    else
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    // A failure to store is dropped: the identifier is computed again on the next call.
    (void)keychain.set(identifier, key, true);
    return identifier;
}

std::optional<QString> Preferences::macSerialNumber()
{
    return SerialNumberSource::system().serialNumber();
}

bool Preferences::excludeLocalNetworks() { return storedSetting(ExcludeLocalNetworksSetting).boolValue(); }
void Preferences::setExcludeLocalNetworks(bool value) { storedSetting(ExcludeLocalNetworksSetting).setValue(value); }
StoredSetting &Preferences::excludeLocalNetworksBinding() { return storedSetting(ExcludeLocalNetworksSetting); }

bool Preferences::killSwitch() { return storedSetting(KillSwitchSetting).boolValue(); }
void Preferences::setKillSwitch(bool value) { storedSetting(KillSwitchSetting).setValue(value); }
StoredSetting &Preferences::killSwitchBinding() { return storedSetting(KillSwitchSetting); }

bool Preferences::compactView() { return storedSetting(CompactViewSetting).boolValue(); }
void Preferences::setCompactView(bool value) { storedSetting(CompactViewSetting).setValue(value); }
StoredSetting &Preferences::compactViewBinding() { return storedSetting(CompactViewSetting); }

QString Preferences::countryConnected() { return storedSetting(CountryConnectedSetting).textValue(); }
void Preferences::setCountryConnected(const QString &value) { storedSetting(CountryConnectedSetting).setValue(value); }
StoredSetting &Preferences::countryConnectedBinding() { return storedSetting(CountryConnectedSetting); }

VPNProtocol Preferences::vpnProtocol() { return protocolSetting(VpnProtocolSetting); }
void Preferences::setVpnProtocol(VPNProtocol value) { storedSetting(VpnProtocolSetting).setValue(value.rawValue()); }
StoredSetting &Preferences::vpnProtocolBinding() { return storedSetting(VpnProtocolSetting); }

VPNProtocol Preferences::connectedProtocol() { return protocolSetting(ConnectedProtocolSetting); }
void Preferences::setConnectedProtocol(VPNProtocol value) { storedSetting(ConnectedProtocolSetting).setValue(value.rawValue()); }
StoredSetting &Preferences::connectedProtocolBinding() { return storedSetting(ConnectedProtocolSetting); }

qint64 Preferences::configId() { return UserDefaults::standard().integer(QStringLiteral("configId")); }
void Preferences::setConfigId(qint64 value)
{
    auto &defaults = UserDefaults::standard();
    defaults.set(value, QStringLiteral("configId"));
    defaults.synchronize();
}

QList<QHostAddress> Preferences::serviceAddresses(const QString &host)
{
    const QStringList stored = UserDefaults::standard().object(QStringLiteral("ServiceAddresses")).toStringList();
    QList<QHostAddress> addresses;
    // A list kept for another host yields nothing. The host is matched without regard to letter
    // case, so addresses kept before a ServerPath change are ignored.
    if (host.isEmpty() || stored.value(0).compare(host, Qt::CaseInsensitive) != 0)
        return addresses;
    for (const QString &text : stored.mid(1)) {
        const QHostAddress address(text);
        // Entries that no longer parse as addresses are dropped without notice.
        if (!address.isNull())
            addresses.append(address);
    }
    return addresses;
}

void Preferences::setServiceAddresses(const QString &host, const QList<QHostAddress> &addresses)
{
    auto &defaults = UserDefaults::standard();
    // An empty host or an empty list removes the key, so no host is kept without addresses. Only
    // one host is kept at a time.
    if (host.isEmpty() || addresses.isEmpty()) {
        defaults.removeObject(QStringLiteral("ServiceAddresses"));
    } else {
        QStringList stored{host};
        for (const QHostAddress &address : addresses)
            stored.append(address.toString());
        defaults.setObject(QVariant(stored), QStringLiteral("ServiceAddresses"));
    }
    defaults.synchronize();
}

bool Preferences::onboardingShown() { return UserDefaults::standard().boolean(QStringLiteral("onboardingShown")); }
// The flags go through setFlag, which synchronizes after each write, as setConfigId and
// setServiceAddresses do.
void Preferences::setOnboardingShown(bool value) { setFlag(QStringLiteral("onboardingShown"), value); }
bool Preferences::termsShown() { return UserDefaults::standard().boolean(QStringLiteral("termsShown")); }
void Preferences::setTermsShown(bool value) { setFlag(QStringLiteral("termsShown"), value); }
bool Preferences::updated() { return UserDefaults::standard().boolean(QStringLiteral("updated")); }
void Preferences::setUpdated(bool value) { setFlag(QStringLiteral("updated"), value); }
