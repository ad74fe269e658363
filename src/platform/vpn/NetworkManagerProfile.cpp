/*
 * Translates the application's VPN manager settings to and from a NetworkManager connection.
 * toConnection fills a connection setting (id, per-user UUID, user permission, no autoconnect),
 * the strongSwan plugin's vpn data items, and a user setting into which UserData writes every
 * profile field as text; with the kill switch on, an IPv4 setting with the tunnel's DNS priority
 * is added. apply and protocolOf read only the user setting back, while gatewayAddress reads the
 * plugin's "address" item. Proposal strings come from the security-association enum values through
 * the name tables below.
 */
#include "platform/vpn/NetworkManagerProfile.h"

#include "platform/vpn/TrafficSelectors.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace {
using SA = NEVPNIKEv2SecurityAssociationParameters;

// Keys of the connection's "user" setting.
namespace Key {
// Changing any of these key strings makes profiles saved before lose that field on reading, which
// then falls back to its default (false, no value, or the type's default number).
constexpr const char *localizedDescription = "korvane.localized-description";
constexpr const char *enabled = "korvane.enabled";
constexpr const char *onDemandEnabled = "korvane.on-demand-enabled";
constexpr const char *onDemandRules = "korvane.on-demand-rules";
constexpr const char *protocol = "korvane.protocol";
constexpr const char *authenticationMethod = "korvane.authentication-method";
constexpr const char *useExtendedAuthentication = "korvane.use-extended-authentication";
constexpr const char *serverAddress = "korvane.server-address";
constexpr const char *localIdentifier = "korvane.local-identifier";
constexpr const char *remoteIdentifier = "korvane.remote-identifier";
constexpr const char *username = "korvane.username";
constexpr const char *passwordReference = "korvane.password-reference";
constexpr const char *enablePFS = "korvane.enable-pfs";
constexpr const char *includeAllNetworks = "korvane.include-all-networks";
constexpr const char *excludeLocalNetworks = "korvane.exclude-local-networks";
} // namespace Key

// Marks a user setting that holds an IKEv2 protocol; protocolOf gives no protocol for any other
// value or a missing key.
constexpr const char *protocolIKEv2 = "ikev2";

// Booleans are stored as "true" or "false"; UserData::flag reads any other text, or a missing key,
// as false.
QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Typed view over an NMSettingUser. Writes expect a non-null setting; reads accept a null one (a
// connection without a user setting) and then give no value, so every field takes its default.
class UserData
{
public:
    explicit UserData(NMSettingUser *setting) : m_setting(setting) {}

    void set(const char *key, const QString &value)
    {
        // The temporary QByteArray lives until the end of the full expression, so the pointer
        // stays valid for the call; with no GError passed, a rejected write is not reported.
        nm_setting_user_set_data(m_setting, key, value.toUtf8().constData(), nullptr);
    }
    void set(const QByteArray &key, const QString &value) { set(key.constData(), value); }
    // No value writes nothing, so the key stays unset and reads back as no value; an empty string
    // is written as an empty string.
    void set(const char *key, const std::optional<QString> &value)
    {
        if (value)
            set(key, *value);
    }

    std::optional<QString> get(const char *key) const
    {
        if (!m_setting)
            return std::nullopt;
        const char *value = nm_setting_user_get_data(m_setting, key);
        if (!value)
            return std::nullopt;
        return QString::fromUtf8(value);
    }
    std::optional<QString> get(const QByteArray &key) const { return get(key.constData()); }
    // An optional with no value compares unequal to "true", so a missing key is false.
    bool flag(const char *key) const { return get(key) == QStringLiteral("true"); }
    int number(const QByteArray &key, int fallback) const
    {
        bool ok = false;
        // A missing key becomes an empty string, which toInt rejects; e.g. "12" gives 12, while ""
        // or "12x" gives the fallback.
        const int value = get(key).value_or(QString()).toInt(&ok);
        return ok ? value : fallback;
    }

private:
    NMSettingUser *m_setting;
};

// Keys are the prefix plus a fixed suffix, e.g. the ike prefix plus "-lifetime-minutes";
// readParameters must use the same prefixes and suffixes.
void writeParameters(UserData &data, const QByteArray &prefix, const SA &parameters)
{
    data.set(prefix + "-encryption-algorithm", QString::number(parameters.encryptionAlgorithm));
    data.set(prefix + "-integrity-algorithm", QString::number(parameters.integrityAlgorithm));
    data.set(prefix + "-diffie-hellman-group", QString::number(parameters.diffieHellmanGroup));
    data.set(prefix + "-lifetime-minutes", QString::number(parameters.lifetimeMinutes));
}

SA readParameters(const UserData &data, const QByteArray &prefix)
{
    // Each field starts at the type's default and keeps it when its key is missing or not an
    // integer.
    SA parameters;
    parameters.encryptionAlgorithm = data.number(prefix + "-encryption-algorithm", parameters.encryptionAlgorithm);
    parameters.integrityAlgorithm = data.number(prefix + "-integrity-algorithm", parameters.integrityAlgorithm);
    parameters.diffieHellmanGroup = data.number(prefix + "-diffie-hellman-group", parameters.diffieHellmanGroup);
    parameters.lifetimeMinutes = data.number(prefix + "-lifetime-minutes", parameters.lifetimeMinutes);
    return parameters;
}

// Only the interfaceTypeMatch of each rule survives, stored in a compact JSON array as objects
// with action "connect".
QString rulesText(const QList<NEOnDemandRuleConnect> &rules)
{
    QJsonArray array;
    for (const auto &rule : rules)
        array.append(QJsonObject{{QStringLiteral("action"), QStringLiteral("connect")},
                                 {QStringLiteral("interfaceTypeMatch"), rule.interfaceTypeMatch}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<NEOnDemandRuleConnect> rulesFromText(const QString &text)
{
    QList<NEOnDemandRuleConnect> rules;
    // Text that is not valid JSON or not an array gives an empty array, so no rules; entries with
    // another action are skipped, and a missing interfaceTypeMatch reads as 0.
    const auto array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const auto &entry : array) {
        const auto object = entry.toObject();
        if (object.value(QStringLiteral("action")).toString() == QStringLiteral("connect"))
            rules.append(NEOnDemandRuleConnect{object.value(QStringLiteral("interfaceTypeMatch")).toInt()});
    }
    return rules;
}

// Any value without a name here gives no value, which makes both ikeProposal and espProposal give
// none.
std::optional<QString> cipherName(int algorithm)
{
    switch (algorithm) {
    case SA::DES: return QStringLiteral("des");
    case SA::TripleDES: return QStringLiteral("3des");
    case SA::AES128: return QStringLiteral("aes128");
    case SA::AES256: return QStringLiteral("aes256");
    case SA::AES128GCM: return QStringLiteral("aes128gcm16");
    case SA::AES256GCM: return QStringLiteral("aes256gcm16");
    case SA::ChaCha20Poly1305: return QStringLiteral("chacha20poly1305");
    default: return std::nullopt;
    }
}

// The combined-mode ciphers: ESP then names no separate integrity algorithm, and IKE names the
// hash only as its PRF.
bool isAead(int algorithm)
{
    return algorithm == SA::AES128GCM || algorithm == SA::AES256GCM || algorithm == SA::ChaCha20Poly1305;
}

// Any integrity value not listed gives no value and so no proposal.
std::optional<QString> hashName(int algorithm)
{
    switch (algorithm) {
    case SA::SHA96: return QStringLiteral("sha1");
    case SA::SHA160: return QStringLiteral("sha1_160");
    case SA::SHA256: return QStringLiteral("sha256");
    case SA::SHA384: return QStringLiteral("sha384");
    case SA::SHA512: return QStringLiteral("sha512");
    default: return std::nullopt;
    }
}

// Only these five groups have names; espProposal requires a named group even when PFS is off, so
// another group drops the ESP proposal either way.
std::optional<QString> groupName(int group)
{
    switch (group) {
    case SA::Group14: return QStringLiteral("modp2048");
    case SA::Group19: return QStringLiteral("ecp256");
    case SA::Group20: return QStringLiteral("ecp384");
    case SA::Group21: return QStringLiteral("ecp521");
    case SA::Group31: return QStringLiteral("curve25519");
    default: return std::nullopt;
    }
}

// No value and an empty string are both skipped, so the plugin never gets an empty item; e.g. an
// unset username writes no "user" item.
void addData(NMSettingVpn *vpn, const char *key, const std::optional<QString> &value)
{
    if (value && !value->isEmpty())
        nm_setting_vpn_add_data_item(vpn, key, value->toUtf8().constData());
}
} // namespace

std::optional<QByteArray> NetworkManagerProfile::userName()
{
    // getpwuid gives null when the uid has no passwd entry; an empty name counts as none, and
    // toConnection then adds no permission.
    const passwd *entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_name || !*entry->pw_name)
        return std::nullopt;
    return QByteArray(entry->pw_name);
}

QString NetworkManagerProfile::uuid()
{
    // Computed once per process from the real uid, so a user always gets the same UUID across runs
    // and different users get different connections; isOurs and the profile look-up depend on
    // this.
    static const QString value = QUuid::createUuidV5(QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")),
                                                     QStringLiteral("vpn.uid-%1.io.korvane.linux").arg(::getuid()))
                                     .toString(QUuid::WithoutBraces);
    return value;
}

std::optional<QString> NetworkManagerProfile::ikeProposal(const SA &parameters)
{
    // All three names are required. E.g. AES256GCM, SHA256 and Group19 give
    // "aes256gcm16-prfsha256-ecp256"; AES256, SHA256 and Group14 give "aes256-sha256-modp2048".
    const auto cipher = cipherName(parameters.encryptionAlgorithm);
    const auto hash = hashName(parameters.integrityAlgorithm);
    const auto group = groupName(parameters.diffieHellmanGroup);
    if (!cipher || !hash || !group)
        return std::nullopt;
    // An AEAD cipher carries its own integrity: the hash only serves as the PRF.
    const QString middle = isAead(parameters.encryptionAlgorithm) ? QStringLiteral("prf") + *hash : *hash;
    return *cipher + QLatin1Char('-') + middle + QLatin1Char('-') + *group;
}

std::optional<QString> NetworkManagerProfile::espProposal(const SA &parameters, bool pfs)
{
    const auto cipher = cipherName(parameters.encryptionAlgorithm);
    const auto hash = hashName(parameters.integrityAlgorithm);
    const auto group = groupName(parameters.diffieHellmanGroup);
    if (!cipher || !hash || !group)
        return std::nullopt;
    // E.g. AES256GCM with Group19 gives "aes256gcm16-ecp256" with PFS and "aes256gcm16" without;
    // AES128 with SHA256 and no PFS gives "aes128-sha256".
    QString proposal = *cipher;
    if (!isAead(parameters.encryptionAlgorithm))
        proposal += QLatin1Char('-') + *hash;
    if (pfs)
        proposal += QLatin1Char('-') + *group;
    return proposal;
}

// Uses the manager's own protocol and no resolved address, so a server name is written as given.
NMConnection *NetworkManagerProfile::toConnection(const NEVPNManager &manager)
{
    return toConnection(manager, manager.protocolConfiguration());
}

NMConnection *NetworkManagerProfile::toConnection(const NEVPNManager &manager,
                                                  const std::optional<NEVPNProtocolIKEv2> &protocol,
                                                  const std::optional<QString> &resolvedAddress)
{
    // The caller owns the returned connection; each setting added below belongs to the connection
    // once added.
    NMConnection *connection = nm_simple_connection_new();

    auto *settingConnection = NM_SETTING_CONNECTION(nm_setting_connection_new());
    // An empty description shows as "VPN" in NetworkManager, while the user setting keeps it empty
    // so apply reads back what was set.
    const QByteArray id = (manager.localizedDescription().isEmpty() ? QStringLiteral("VPN") : manager.localizedDescription()).toUtf8();
    const QByteArray uuidText = uuid().toUtf8();
    // Autoconnect is off: the tunnel comes up only through an explicit activation.
    g_object_set(settingConnection, NM_SETTING_CONNECTION_ID, id.constData(), NM_SETTING_CONNECTION_UUID,
                 uuidText.constData(), NM_SETTING_CONNECTION_TYPE, NM_SETTING_VPN_SETTING_NAME,
                 NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
    // Only the user who made it may see, change or start it; saving it then needs only the
    // permission for one's own connections.
    if (const auto user = userName())
        nm_setting_connection_add_permission(settingConnection, "user", user->constData(), nullptr);
    nm_connection_add_setting(connection, NM_SETTING(settingConnection));

    auto *vpn = NM_SETTING_VPN(nm_setting_vpn_new());
    g_object_set(vpn, NM_SETTING_VPN_SERVICE_TYPE, serviceType().toUtf8().constData(), nullptr);
    nm_connection_add_setting(connection, NM_SETTING(vpn));

    // The user setting is added first and then filled in place through UserData.
    auto *user = NM_SETTING_USER(nm_setting_user_new());
    nm_connection_add_setting(connection, NM_SETTING(user));
    UserData data(user);
    data.set(Key::localizedDescription, manager.localizedDescription());
    data.set(Key::enabled, text(manager.isEnabled()));
    data.set(Key::onDemandEnabled, text(manager.isOnDemandEnabled()));
    data.set(Key::onDemandRules, rulesText(manager.onDemandRules()));

    // With no protocol, the vpn setting holds only its service type and no protocol key is
    // written, so protocolOf later gives none.
    if (!protocol)
        return connection;

    // A name is connected to at its resolved address, and the certificate is checked against
    // the name.
    const QString server = protocol->serverAddress.value_or(QString()).trimmed();
    // True only for a resolved IP address together with a non-empty server that is a name; a
    // server given as an IP address ignores resolvedAddress and is written as is.
    const bool resolved = resolvedAddress && isAddress(*resolvedAddress) && !server.isEmpty() && !isAddress(server);
    addData(vpn, "address", resolved ? resolvedAddress : protocol->serverAddress);
    // Extended authentication selects the plugin's "eap" method; otherwise no "method" item is
    // written.
    if (protocol->useExtendedAuthentication)
        addData(vpn, "method", QStringLiteral("eap"));
    addData(vpn, "user", protocol->username);
    addData(vpn, "local-identity", protocol->localIdentifier);
    const bool identityGiven = protocol->remoteIdentifier && !protocol->remoteIdentifier->isEmpty();
    // An explicit remote identifier always wins; without one, a resolved name becomes the identity
    // so the certificate is checked against the name; otherwise the absent or empty identifier
    // writes nothing.
    addData(vpn, "remote-identity", identityGiven || !resolved ? protocol->remoteIdentifier : std::optional<QString>(server));
    // With the kill switch, the block's DNS (nowhere, at priority -1400) must not shadow the
    // tunnel's own servers while the tunnel is up: the tunnel's DNS comes first.
    if (protocol->includeAllNetworks) {
        // The method stays automatic; only the DNS priority differs from a plain VPN connection.
        auto *ipv4 = NM_SETTING_IP_CONFIG(nm_setting_ip4_config_new());
        g_object_set(ipv4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, NM_SETTING_IP_CONFIG_DNS_PRIORITY,
                     tunnelDnsPriority, nullptr);
        nm_connection_add_setting(connection, NM_SETTING(ipv4));
    }
    // Unset, the tunnel carries everything; set, the local networks stay outside it.
    if (protocol->excludeLocalNetworks)
        addData(vpn, "remote-ts", TrafficSelectors::remoteExcludingLocalNetworks());
    const auto ike = ikeProposal(protocol->ikeSecurityAssociationParameters);
    const auto esp = espProposal(protocol->childSecurityAssociationParameters, protocol->enablePFS);
    // Both proposals must have strongSwan names; if either has none, none of the three items is
    // written.
    if (ike && esp) {
        addData(vpn, "proposal", QStringLiteral("yes"));
        addData(vpn, "ike", ike);
        addData(vpn, "esp", esp);
    }
    addData(vpn, "virtual", QStringLiteral("yes"));
    // Marks the password as owned by the secret agent, so NetworkManager asks the agent for it
    // instead of keeping it.
    addData(vpn, "password-flags", QString::number(NM_SETTING_SECRET_FLAG_AGENT_OWNED));

    // This block mirrors every protocol field for protocolOf; a field added to the protocol needs
    // a write here and a read there.
    data.set(Key::protocol, QString::fromLatin1(protocolIKEv2));
    data.set(Key::authenticationMethod, QString::number(protocol->authenticationMethod));
    data.set(Key::useExtendedAuthentication, text(protocol->useExtendedAuthentication));
    data.set(Key::serverAddress, protocol->serverAddress);
    data.set(Key::localIdentifier, protocol->localIdentifier);
    data.set(Key::remoteIdentifier, protocol->remoteIdentifier);
    data.set(Key::username, protocol->username);
    if (protocol->passwordReference)
        data.set(Key::passwordReference, QString::fromLatin1(protocol->passwordReference->toBase64()));
    writeParameters(data, "korvane.ike", protocol->ikeSecurityAssociationParameters);
    writeParameters(data, "korvane.child", protocol->childSecurityAssociationParameters);
    data.set(Key::enablePFS, text(protocol->enablePFS));
    data.set(Key::includeAllNetworks, text(protocol->includeAllNetworks));
    data.set(Key::excludeLocalNetworks, text(protocol->excludeLocalNetworks));
    return connection;
}

// A connection without a user setting gives the same defaults as clear: empty name, switches off,
// no rules and no protocol.
void NetworkManagerProfile::apply(NMConnection *connection, NEVPNManager &manager)
{
    const UserData data(NM_SETTING_USER(nm_connection_get_setting_by_name(connection, NM_SETTING_USER_SETTING_NAME)));
    manager.setLocalizedDescription(data.get(Key::localizedDescription).value_or(QString()));
    manager.setEnabled(data.flag(Key::enabled));
    manager.setOnDemandEnabled(data.flag(Key::onDemandEnabled));
    manager.setOnDemandRules(rulesFromText(data.get(Key::onDemandRules).value_or(QString())));

    manager.setProtocolConfiguration(protocolOf(connection));
}

std::optional<NEVPNProtocolIKEv2> NetworkManagerProfile::protocolOf(NMConnection *connection)
{
    const UserData data(NM_SETTING_USER(nm_connection_get_setting_by_name(connection, NM_SETTING_USER_SETTING_NAME)));
    // A missing key also compares unequal, so a profile saved with no protocol reads back as none.
    if (data.get(Key::protocol) != QString::fromLatin1(protocolIKEv2)) {
        return std::nullopt;
    }
    NEVPNProtocolIKEv2 protocol;
    // Numbers keep the type's default when missing or not numeric; strings stay without a value
    // when their key is absent.
    protocol.authenticationMethod = data.number(Key::authenticationMethod, protocol.authenticationMethod);
    protocol.useExtendedAuthentication = data.flag(Key::useExtendedAuthentication);
    protocol.serverAddress = data.get(Key::serverAddress);
    protocol.localIdentifier = data.get(Key::localIdentifier);
    protocol.remoteIdentifier = data.get(Key::remoteIdentifier);
    protocol.username = data.get(Key::username);
    // Undecodable Base64 gives no reference rather than partial bytes.
    protocol.passwordReference = passwordReference(connection);
    protocol.ikeSecurityAssociationParameters = readParameters(data, "korvane.ike");
    protocol.childSecurityAssociationParameters = readParameters(data, "korvane.child");
    protocol.enablePFS = data.flag(Key::enablePFS);
    protocol.includeAllNetworks = data.flag(Key::includeAllNetworks);
    protocol.excludeLocalNetworks = data.flag(Key::excludeLocalNetworks);
    return protocol;
}

// Reads the plugin's item, so for a name resolved at save time it gives the IP address; a null
// connection, no vpn setting or an empty item gives none.
std::optional<QString> NetworkManagerProfile::gatewayAddress(NMConnection *connection)
{
    NMSettingVpn *vpn = connection ? nm_connection_get_setting_vpn(connection) : nullptr;
    const char *address = vpn ? nm_setting_vpn_get_data_item(vpn, "address") : nullptr;
    if (!address || !*address)
        return std::nullopt;
    return QString::fromUtf8(address);
}

bool NetworkManagerProfile::isAddress(const QString &server)
{
    // QHostAddress parses only IPv4 and IPv6 literals, so any host name gives a null address.
    return !QHostAddress(server.trimmed()).isNull();
}

void NetworkManagerProfile::clear(NEVPNManager &manager)
{
    manager.setProtocolConfiguration(std::nullopt);
    manager.setOnDemandRules({});
    manager.setOnDemandEnabled(false);
    manager.setLocalizedDescription(QString());
    manager.setEnabled(false);
}

bool NetworkManagerProfile::isOurs(NMConnection *connection)
{
    // Both the per-user UUID and the strongSwan service type must match; a connection with this
    // UUID but another VPN type is not taken.
    if (!connection || QString::fromUtf8(nm_connection_get_uuid(connection)) != uuid())
        return false;
    NMSettingVpn *vpn = nm_connection_get_setting_vpn(connection);
    return vpn && QString::fromUtf8(nm_setting_vpn_get_service_type(vpn)) == serviceType();
}

std::optional<QByteArray> NetworkManagerProfile::passwordReference(NMConnection *connection)
{
    const UserData data(NM_SETTING_USER(nm_connection_get_setting_by_name(connection, NM_SETTING_USER_SETTING_NAME)));
    const auto text = data.get(Key::passwordReference);
    if (!text)
        return std::nullopt;
    // Malformed text gives no value instead of partial bytes; toLatin1 turns characters outside
    // Latin-1 into '?', which is not Base64, so such text is rejected too.
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}
