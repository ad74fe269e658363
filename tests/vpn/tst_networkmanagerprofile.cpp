/*
 * Tests how NetworkManagerProfile turns the profile held by a FakeVPNManager into a libnm
 * NMConnection for NetworkManager's strongSwan VPN plugin, how apply reads such a connection back,
 * and how NetworkManagerSecretAgent answers password requests. Connections come from toConnection,
 * are checked through their vpn data items and nm_connection_verify, and are read back with apply.
 * roundTrip also sends them through NetworkManager's D-Bus settings form, as a stored connection
 * would travel. Agent cases install a FakeKeychainBackend process-wide with
 * KeychainBackend::install and remove it with nullptr at the end, so cases do not share keychain
 * state.
 */
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/NetworkManagerSecretAgent.h"
#include "support/FakeKeychainBackend.h"
#include "support/FakeVPNManager.h"
#include "vpn/VPNTestProfiles.h"

#include <QtTest>

using SA = NEVPNIKEv2SecurityAssociationParameters;
using Profile = FakeVPNManager::Profile;
// Registering these types lets QTest use them as data columns and fetch them with QFETCH.
Q_DECLARE_METATYPE(SA)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Profile)

namespace {
// An item that is not set comes back from libnm as nullptr and ends up as an empty string; the
// connection must have a vpn setting.
QString vpnData(NMConnection *connection, const char *key)
{
    return QString::fromUtf8(nm_setting_vpn_get_data_item(nm_connection_get_setting_vpn(connection), key));
}

void setUserData(NMConnection *connection, const char *key, const char *value)
{
    // Expects the connection to carry a user setting already; the value under key is replaced, and
    // an empty value is stored as given.
    auto *user = NM_SETTING_USER(nm_connection_get_setting_by_name(connection, NM_SETTING_USER_SETTING_NAME));
    nm_setting_user_set_data(user, key, value, nullptr);
}

// A connection written from `profile` and read back into a fresh manager.
Profile roundTrip(const Profile &profile)
{
    // Fields are copied one by one so toConnection sees only what the manager's setters store.
    FakeVPNManager written;
    written.setProtocolConfiguration(profile.protocol);
    written.setOnDemandRules(profile.onDemandRules);
    written.setOnDemandEnabled(profile.onDemandEnabled);
    written.setLocalizedDescription(profile.localizedDescription);
    written.setEnabled(profile.enabled);
    NMConnection *connection = NetworkManagerProfile::toConnection(written);
    // Serializing everything to the D-Bus settings form and parsing it back checks what
    // NetworkManager would keep; ref_sink takes ownership of the floating variant, so it can be
    // unreferenced after parsing.
    GVariant *settings = g_variant_ref_sink(nm_connection_to_dbus(connection, NM_CONNECTION_SERIALIZE_ALL));
    g_object_unref(connection);
    GError *error = nullptr;
    NMConnection *read = nm_simple_connection_new_from_dbus(settings, &error);
    g_variant_unref(settings);
    FakeVPNManager loaded;
    // loaded starts with the opposite on-demand flag, so a matching result shows apply set the
    // flag instead of leaving a default.
    loaded.setOnDemandEnabled(!profile.onDemandEnabled);
    // If parsing fails the error is logged and the untouched manager is returned, which makes the
    // caller's comparison fail.
    if (read) {
        NetworkManagerProfile::apply(read, loaded);
        g_object_unref(read);
    } else {
        qWarning("%s", error->message);
        g_error_free(error);
    }
    return loaded.current();
}
} // namespace

class TestNetworkManagerProfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Covers the fixed parts of the connection, namely uuid, id, type and plugin service, plus the
    // plugin keys derived from the application profile.
    void applicationProfileBecomesStrongSwanData()
    {
        FakeVPNManager manager;
        VPNTestProfiles::fill(manager, VPNTestProfiles::applicationProtocol("/ref/1"));
        NMConnection *connection = NetworkManagerProfile::toConnection(manager);

        GError *error = nullptr;
        QVERIFY2(nm_connection_verify(connection, &error), error ? error->message : "");
        QCOMPARE(QString::fromUtf8(nm_connection_get_uuid(connection)), NetworkManagerProfile::uuid());
        QCOMPARE(QString::fromUtf8(nm_connection_get_id(connection)), QStringLiteral("Korvane"));
        QCOMPARE(QString::fromUtf8(nm_connection_get_connection_type(connection)), QStringLiteral("vpn"));
        NMSettingVpn *vpn = nm_connection_get_setting_vpn(connection);
        QCOMPARE(QString::fromUtf8(nm_setting_vpn_get_service_type(vpn)),
                 QStringLiteral("org.freedesktop.NetworkManager.strongswan"));
        QCOMPARE(vpnData(connection, "address"), QStringLiteral("de1.vpn.example"));
        QCOMPARE(vpnData(connection, "method"), QStringLiteral("eap"));
        QCOMPARE(vpnData(connection, "user"), QStringLiteral("radius-user"));
        QCOMPARE(vpnData(connection, "remote-identity"), QStringLiteral("de1.vpn.example"));
        QCOMPARE(vpnData(connection, "proposal"), QStringLiteral("yes"));
        QCOMPARE(vpnData(connection, "ike"), QStringLiteral("aes256gcm16-prfsha384-curve25519"));
        QCOMPARE(vpnData(connection, "esp"), QStringLiteral("aes256gcm16-curve25519"));
        QCOMPARE(vpnData(connection, "virtual"), QStringLiteral("yes"));
        // Flag 1 with no secrets in the setting means the password is not saved in the connection
        // and is left to a secret agent.
        QCOMPARE(vpnData(connection, "password-flags"), QStringLiteral("1"));
        QCOMPARE(nm_setting_vpn_get_num_secrets(vpn), 0u);
        // Autoconnect is off, so NetworkManager does not bring this connection up on its own.
        QVERIFY(!nm_setting_connection_get_autoconnect(nm_connection_get_setting_connection(connection)));
        g_object_unref(connection);
    }

    // Each row gives the server and remote identifier set in the profile, an optional resolved
    // address, and the expected written address and remote-identity.
    void aNamedServerIsConnectedToAtItsResolvedAddressUnderItsName_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<std::optional<QString>>("remoteIdentifier");
        QTest::addColumn<std::optional<QString>>("resolved");
        QTest::addColumn<QString>("address");
        QTest::addColumn<std::optional<QString>>("identity");
        const std::optional<QString> none;
        const QString name = QStringLiteral("de1.vpn.example");
        QTest::newRow("name resolved, identity the name") << name << std::optional(name) << std::optional<QString>("192.0.2.7")
                                                          << "192.0.2.7" << std::optional(name);
        // With no identifier given, the server name itself becomes the remote identity.
        QTest::newRow("name resolved, no identity given") << name << none << std::optional<QString>("192.0.2.7") << "192.0.2.7"
                                                          << std::optional(name);
        QTest::newRow("name resolved, another identity given")
            << name << std::optional<QString>("gw.vpn.example") << std::optional<QString>("192.0.2.7") << "192.0.2.7"
            << std::optional<QString>("gw.vpn.example");
        QTest::newRow("name resolved to IPv6") << name << std::optional(name) << std::optional<QString>("2001:db8::7")
                                               << "2001:db8::7" << std::optional(name);
        // Without a resolved address, the name is written as the address.
        QTest::newRow("name not resolved") << name << std::optional(name) << none << name << std::optional(name);
        QTest::newRow("address with its identity")
            << "198.18.0.10" << std::optional<QString>("198.18.0.10") << none << "198.18.0.10" << std::optional<QString>("198.18.0.10");
        // A literal address with no identifier writes no remote-identity at all.
        QTest::newRow("address without identity") << "198.18.0.10" << none << none << "198.18.0.10" << none;
        // A resolved value is ignored when the server is already an address.
        QTest::newRow("an address is not replaced") << "198.18.0.10" << none << std::optional<QString>("192.0.2.7")
                                                    << "198.18.0.10" << none;
    }

    void aNamedServerIsConnectedToAtItsResolvedAddressUnderItsName()
    {
        QFETCH(QString, server);
        QFETCH(std::optional<QString>, remoteIdentifier);
        QFETCH(std::optional<QString>, resolved);
        QFETCH(QString, address);
        QFETCH(std::optional<QString>, identity);
        auto protocol = VPNTestProfiles::applicationProtocol("/ref/1");
        protocol.serverAddress = server;
        protocol.remoteIdentifier = remoteIdentifier;
        FakeVPNManager manager;
        VPNTestProfiles::fill(manager, protocol);
        // This overload takes the protocol and the resolved address explicitly instead of reading
        // them from the manager.
        NMConnection *connection = NetworkManagerProfile::toConnection(manager, protocol, resolved);
        GError *error = nullptr;
        QVERIFY2(nm_connection_verify(connection, &error), error ? error->message : "");
        QCOMPARE(vpnData(connection, "address"), address);
        // gatewayAddress must report the same address item that was written.
        QCOMPARE(NetworkManagerProfile::gatewayAddress(connection), std::optional(address));
        const char *written = nm_setting_vpn_get_data_item(nm_connection_get_setting_vpn(connection), "remote-identity");
        // A missing item counts as nullopt, so rows expecting no identity pass only when nothing
        // was written.
        QCOMPARE(written ? std::optional(QString::fromUtf8(written)) : std::nullopt, identity);
        // Read back, the profile is what was set: the server's name, not the address found.
        FakeVPNManager loaded;
        NetworkManagerProfile::apply(connection, loaded);
        QCOMPARE(loaded.protocolConfiguration(), std::optional(protocol));
        g_object_unref(connection);
    }

    // Rows map security association parameters and the PFS flag to the expected strongSwan
    // proposal strings.
    void proposals_data()
    {
        QTest::addColumn<SA>("parameters");
        QTest::addColumn<bool>("pfs");
        QTest::addColumn<std::optional<QString>>("ike");
        QTest::addColumn<std::optional<QString>>("esp");
        QTest::newRow("gcm with pfs") << SA{SA::AES256GCM, SA::SHA384, SA::Group31, 1440} << true
                                      << std::optional<QString>("aes256gcm16-prfsha384-curve25519")
                                      << std::optional<QString>("aes256gcm16-curve25519");
        // Without PFS the ESP proposal drops the key exchange group, while the IKE proposal is
        // unchanged.
        QTest::newRow("gcm without pfs") << SA{SA::AES256GCM, SA::SHA384, SA::Group31, 1440} << false
                                         << std::optional<QString>("aes256gcm16-prfsha384-curve25519")
                                         << std::optional<QString>("aes256gcm16");
        // A non-AEAD cipher keeps its integrity algorithm in both proposals.
        QTest::newRow("cbc keeps its integrity") << SA{SA::AES256, SA::SHA256, SA::Group14, 1440} << true
                                                 << std::optional<QString>("aes256-sha256-modp2048")
                                                 << std::optional<QString>("aes256-sha256-modp2048");
        // A group value the mapping does not know yields no proposal for either side.
        QTest::newRow("unknown group") << SA{SA::AES256GCM, SA::SHA384, 99, 1440} << true << std::optional<QString>()
                                       << std::optional<QString>();
    }

    void proposals()
    {
        QFETCH(SA, parameters);
        QFETCH(bool, pfs);
        QFETCH(std::optional<QString>, ike);
        QFETCH(std::optional<QString>, esp);
        QCOMPARE(NetworkManagerProfile::ikeProposal(parameters), ike);
        QCOMPARE(NetworkManagerProfile::espProposal(parameters, pfs), esp);
    }

    void unknownAlgorithmLeavesTheProposalToStrongSwan()
    {
        FakeVPNManager manager;
        auto protocol = VPNTestProfiles::applicationProtocol("/ref/1");
        // With an encryption algorithm the mapping does not know, no proposal keys are written,
        // yet the round trip below restores the value, so the parameters must travel in the
        // connection by another route.
        protocol.ikeSecurityAssociationParameters.encryptionAlgorithm = 42;
        VPNTestProfiles::fill(manager, protocol);
        NMConnection *connection = NetworkManagerProfile::toConnection(manager);
        NMSettingVpn *vpn = nm_connection_get_setting_vpn(connection);
        QVERIFY(!nm_setting_vpn_get_data_item(vpn, "proposal"));
        QVERIFY(!nm_setting_vpn_get_data_item(vpn, "ike"));
        QVERIFY(!nm_setting_vpn_get_data_item(vpn, "esp"));
        g_object_unref(connection);
        QCOMPARE(roundTrip(manager.current()).protocol, std::optional(protocol));
    }

    void everyFieldSurvivesTheConnection_data()
    {
        QTest::addColumn<Profile>("profile");
        // The reference is ten raw bytes rather than text, and must come back byte for byte.
        const auto application = VPNTestProfiles::applicationProtocol(QByteArray("\x00\x01/item/7\xff", 10));
        QTest::newRow("application profile")
            << Profile{application, {NEOnDemandRuleConnect{0}}, true, QStringLiteral("Korvane"), true};

        NEVPNProtocolIKEv2 sparse;
        sparse.serverAddress = QString(); // empty text, not absent
        sparse.remoteIdentifier = QString();
        sparse.passwordReference = QByteArray();
        // Uses algorithms and a lifetime other than the application profile's, so round-trip
        // defaults cannot hide a lost field.
        sparse.ikeSecurityAssociationParameters = SA{SA::ChaCha20Poly1305, SA::SHA512, SA::Group21, 60};
        QTest::newRow("empty texts and defaults") << Profile{sparse, {}, false, QString(), false};

        // Shared-secret authentication, absent optional fields and a username with quotes, a
        // semicolon, an equals sign and non-ASCII text must all survive the connection's encoding.
        NEVPNProtocolIKEv2 unusual = application;
        unusual.authenticationMethod = NEVPNProtocolIKEv2::SharedSecret;
        unusual.useExtendedAuthentication = false;
        unusual.localIdentifier.reset();
        unusual.username = QStringLiteral("n\u00e4me \"quoted\";=");
        unusual.passwordReference.reset();
        unusual.enablePFS = false;
        unusual.includeAllNetworks = false;
        QTest::newRow("other values")
            << Profile{unusual, {NEOnDemandRuleConnect{1}, NEOnDemandRuleConnect{0}}, false, QStringLiteral("VPN \u00e9"), true};

        // With no protocol, the on-demand rules, description and enabled flag must still
        // round-trip.
        QTest::newRow("no protocol") << Profile{std::nullopt, {NEOnDemandRuleConnect{0}}, false, QStringLiteral("Korvane"), true};
    }

    void everyFieldSurvivesTheConnection()
    {
        QFETCH(Profile, profile);
        QCOMPARE(roundTrip(profile), profile);
    }

    void connectionWithoutOurDataReadsAsNoProtocol()
    {
        // A bare connection has none of the profile's data; the manager is filled first so the
        // reset to an empty profile can be seen.
        NMConnection *connection = nm_simple_connection_new();
        FakeVPNManager manager;
        VPNTestProfiles::fill(manager, VPNTestProfiles::applicationProtocol("/ref/1"));
        NetworkManagerProfile::apply(connection, manager);
        QCOMPARE(manager.current(), Profile{});
        g_object_unref(connection);
    }

    void agentGivesThePasswordOnlyForOurProfile_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("settingName");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("answered");
        const QString ours = NetworkManagerProfile::uuid();
        // "stored" keeps the reference toConnection wrote; the other rows replace it or change
        // uuid or setting name.
        QTest::newRow("our profile") << ours << "vpn" << "stored" << true;
        QTest::newRow("another connection") << "0b8a3f6e-5f8e-4c1e-9d1e-000000000001" << "vpn" << "stored" << false;
        QTest::newRow("another setting") << ours << "802-1x" << "stored" << false;
        QTest::newRow("no reference") << ours << "vpn" << "" << false;
        QTest::newRow("reference not in the keychain") << ours << "vpn" << "/fake/item/99" << false;
        QTest::newRow("reference that is not base64") << ours << "vpn" << "*not base64*" << false;
    }

    void agentGivesThePasswordOnlyForOurProfile()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, settingName);
        QFETCH(QString, reference);
        QFETCH(bool, answered);

        auto keychain = std::make_unique<FakeKeychainBackend>();
        QByteArray stored;
        // add returns 0 on success and writes the new item's reference into stored.
        QCOMPARE(keychain->add(QStringLiteral("io.korvane.linux"), QStringLiteral("vpnPassword"), "p\u00e4ss", &stored), 0);
        KeychainBackend::install(std::move(keychain));

        FakeVPNManager manager;
        VPNTestProfiles::fill(manager, VPNTestProfiles::applicationProtocol(stored));
        NMConnection *connection = NetworkManagerProfile::toConnection(manager);
        // Replacing the UUID stands for a request about some other connection.
        g_object_set(nm_connection_get_setting_connection(connection), NM_SETTING_CONNECTION_UUID, uuid.toUtf8().constData(), nullptr);
        // The stored reference is base64 text in the user setting, so unknown items are written
        // base64-encoded, while the empty and non-base64 rows write their text raw.
        if (reference.isEmpty())
            setUserData(connection, "korvane.password-reference", "");
        else if (reference == QStringLiteral("*not base64*"))
            setUserData(connection, "korvane.password-reference", "*not base64*");
        else if (reference != QStringLiteral("stored"))
            setUserData(connection, "korvane.password-reference", reference.toUtf8().toBase64().constData());

        const auto password = NetworkManagerSecretAgent::passwordFor(connection, settingName.toUtf8().constData());
        QCOMPARE(password.has_value(), answered);
        if (answered)
            QCOMPARE(*password, QByteArray("p\u00e4ss"));
        g_object_unref(connection);
        // Removing the fake keeps later cases from seeing this keychain.
        KeychainBackend::install(nullptr);
    }

    void agentRefusesWhenTheKeychainFailsOrHoldsNoText()
    {
        auto keychain = std::make_unique<FakeKeychainBackend>();
        QByteArray reference;
        // The stored password contains a zero byte, so it is not acceptable text and the agent
        // must refuse it.
        QCOMPARE(keychain->add(QStringLiteral("io.korvane.linux"), QStringLiteral("vpnPassword"), QByteArray("a\0b", 3), &reference), 0);
        // A raw pointer is kept before the move so the failure mode can be changed while the
        // backend is installed.
        FakeKeychainBackend *fake = keychain.get();
        KeychainBackend::install(std::move(keychain));

        FakeVPNManager manager;
        VPNTestProfiles::fill(manager, VPNTestProfiles::applicationProtocol(reference));
        NMConnection *connection = NetworkManagerProfile::toConnection(manager);
        QVERIFY(!NetworkManagerSecretAgent::passwordFor(connection, "vpn")); // NUL byte
        // From here the fake reports InteractionNotAllowed, and the agent must refuse rather than
        // return a password.
        fake->failWith = KeychainBackend::InteractionNotAllowed;
        QVERIFY(!NetworkManagerSecretAgent::passwordFor(connection, "vpn"));
        g_object_unref(connection);
        KeychainBackend::install(nullptr);
    }

    void uuidIsStableAndValid()
    {
        // The uuid must be the same on every call, so a saved connection can be found again, and
        // must parse as a valid UUID.
        QCOMPARE(NetworkManagerProfile::uuid(), NetworkManagerProfile::uuid());
        QVERIFY(!QUuid::fromString(NetworkManagerProfile::uuid()).isNull());
    }
};

QTEST_GUILESS_MAIN(TestNetworkManagerProfile)
#include "tst_networkmanagerprofile.moc"
