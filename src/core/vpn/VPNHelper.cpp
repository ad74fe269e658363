/*
 * Builds, saves and starts the IKEv2 profile of the shared VPN manager, and turns it off again.
 * setupVPN loads the manager, then asks the service for the configuration of the stored configId.
 * It stores the returned credentials and server, reads them back from the keychain, builds the
 * protocol, saves it and then starts the tunnel. Each step runs in the previous step's callback,
 * and a failure at any step is printed and ends the chain. m_manager holds the shared manager once
 * any entry point has run.
 */
#include "core/vpn/VPNHelper.h"

#include "core/json/JSON.h"
#include "core/network/Client.h"
#include "core/network/ServiceAddresses.h"
#include "core/store/Preferences.h"
#include "core/store/VPNKeychain.h"
#include "platform/Console.h"
#include "platform/settings/UserDefaults.h"
#include "platform/vpn/NEVPNManager.h"

VPNHelper::VPNHelper()
{
    // Creating the shared ServiceAddresses together with the helper means it exists before
    // setupVPN refreshes it.
    ServiceAddresses::shared();
}

VPNHelper &VPNHelper::shared()
{
    static VPNHelper helper;
    return helper;
}

NEVPNStatus VPNHelper::currentStatus()
{
    return NEVPNManager::shared()->connection()->status();
}

void VPNHelper::setupVPN()
{
    ServiceAddresses::shared().refresh();
    m_manager = NEVPNManager::shared();
    // The credentials request follows the load: its connection to the service opens meanwhile.
    Client::shared().openConnectionAhead();
    // The profile is built only after a successful load, so a failed load leaves the saved profile
    // untouched.
    m_manager->loadFromPreferences([this](std::optional<Error> error) {
        if (error) {
            Console::printItems(QStringLiteral("Error loading VPN preferences:"), error->localizedDescription());
            return;
        }
        addPersonalVPNConfigV2();
    });
}

void VPNHelper::stopTunnel()
{
    m_manager = NEVPNManager::shared();
    NEVPNManager *manager = m_manager;
    // What is saved is what the manager holds in memory: without a load in this process there
    // is no protocol, and only on-demand connection is switched off.
    if (auto protocol = manager->protocolConfiguration()) {
        // includeAllNetworks and on-demand were set from the kill switch in saveAndStart. Clearing
        // both and saving before the stop leaves a saved profile that no longer asks to connect on
        // demand.
        protocol->includeAllNetworks = false;
        manager->setProtocolConfiguration(protocol);
    }
    manager->setOnDemandEnabled(false);
    manager->saveToPreferences([manager](std::optional<Error> error) {
        if (error) {
            Console::printLine(QStringLiteral("Failed to load VPN Preferences: ") + error->localizedDescription());
            return;
        }
        // The tunnel is stopped only after the save succeeded; after a failed save it keeps
        // running.
        manager->connection()->stopVPNTunnel();
    });
}

void VPNHelper::resumeOnDemand()
{
    m_manager = NEVPNManager::shared();
    // Only loads the saved profile into the manager's memory; nothing is changed or saved here.
    m_manager->loadFromPreferences([](std::optional<Error> error) {
        if (error)
            Console::printLine(QStringLiteral("Failed to load VPN Preferences: ") + error->localizedDescription());
    });
}

void VPNHelper::removeVPNProfile(std::function<void(std::optional<Error>)> completion)
{
    if (!m_manager)
        m_manager = NEVPNManager::shared();
    NEVPNManager *manager = m_manager;
    // Removal follows a successful load, and a load failure goes to completion with nothing
    // removed. Completion may be empty, so it is checked before each call.
    manager->loadFromPreferences([manager, completion = std::move(completion)](std::optional<Error> error) {
        if (error) {
            if (completion)
                completion(error);
            return;
        }
        manager->removeFromPreferences([completion](std::optional<Error> error) {
            if (completion)
                completion(error);
        });
    });
}

void VPNHelper::addPersonalVPNConfigV2()
{
    Console::printLine(QStringLiteral("addPersonalVPNConfigV2 called"));
    // configId is read straight from the defaults, as Preferences::configId() does, and sent as
    // decimal text, e.g. 42 as "42".
    const qint64 configId = UserDefaults::standard().integer(QStringLiteral("configId"));
    Client::shared().IPSecConfiguration(QString::number(configId), [this](std::optional<Error> error, std::optional<JSON> json) {
        if (!json) {
            Console::printLine(QStringLiteral("Failed to retrieve IPSec configuration: ")
                               + (error ? error->localizedDescription() : QStringLiteral("Unknown error")));
            return;
        }
        // Without all three texts there is no tunnel to build: the stored server, credentials
        // and the working profile stay as they were.
        QStringList missing;
        for (const char *member : {"radius_login", "radius_password", "server_domain"}) {
            const auto text = (*json)[QString::fromLatin1(member)].string();
            // A whitespace-only value counts as absent, e.g. "  " for server_domain.
            if (!text || text->trimmed().isEmpty())
                missing.append(QLatin1Char('"') + QString::fromLatin1(member) + QLatin1Char('"'));
        }
        if (!missing.isEmpty()) {
            Console::printLine(QStringLiteral("Failed to retrieve IPSec configuration: the reply has no text ")
                               + missing.join(QStringLiteral(", ")));
            return;
        }
        // The password is kept aside because makeProtocol compares it with the keychain item's
        // data to decide whether the item needs rewriting.
        const QString password = *(*json)[QStringLiteral("radius_password")].string();
        // The three items are written together, then the profile's items are read back
        // together, each step on the event loop without waiting for the keychain.
        Preferences::setVpnCredentials(*(*json)[QStringLiteral("radius_login")].string(), password,
                                       *(*json)[QStringLiteral("server_domain")].string(), [this, password] {
            Preferences::defaultKeychain().lookUp(
                {QStringLiteral("server"), QStringLiteral("vpnUsername"), QStringLiteral("vpnPassword")},
                [this, password](const QList<KeychainBackend::Found> &items) {
                    // items.value() yields a default-constructed Found for an index past the end,
                    // instead of reading out of range.
                    saveAndStart(makeProtocol(password, items.value(0), items.value(1), items.value(2)));
                });
        });
    });
}

NEVPNProtocolIKEv2 VPNHelper::makeProtocol(const QString &password, const KeychainBackend::Found &server,
                                           const KeychainBackend::Found &username,
                                           const KeychainBackend::Found &passwordItem)
{
    using SA = NEVPNIKEv2SecurityAssociationParameters;
    NEVPNProtocolIKEv2 ikev2;
    // With no certificate or shared secret, the client authenticates by username and password
    // through extended authentication.
    ikev2.authenticationMethod = NEVPNProtocolIKEv2::None;
    ikev2.useExtendedAuthentication = true;
    // The stored server names both ends: the address and the remote identity.
    ikev2.serverAddress = Keychain::text(server);
    ikev2.localIdentifier = Preferences::keychainGroupName();
    ikev2.remoteIdentifier = Keychain::text(server);
    ikev2.username = Keychain::text(username);

    // The profile carries a reference to the keychain item, never the password itself.
    const auto reference = VPNKeychain::persistentReferenceFor(Preferences::keychainGroupName(),
                                                               QStringLiteral("vpnPassword"), password.toUtf8(),
                                                               passwordItem);
    // When the reference fails, the profile is still built, only without a password reference.
    if (const auto *bytes = std::get_if<QByteArray>(&reference))
        ikev2.passwordReference = *bytes;
    else
        Console::printLine(QStringLiteral("Error setting up password reference: ")
                           + std::get<Error>(reference).localizedDescription());

    // The IKE and child associations get the same suite, so both phases use AES-256-GCM, SHA-384
    // and group 31.
    for (SA *parameters : {&ikev2.ikeSecurityAssociationParameters, &ikev2.childSecurityAssociationParameters}) {
        parameters->encryptionAlgorithm = SA::AES256GCM;
        parameters->integrityAlgorithm = SA::SHA384;
        parameters->diffieHellmanGroup = SA::Group31;
    }
    ikev2.enablePFS = true;
    return ikev2;
}

void VPNHelper::saveAndStart(NEVPNProtocolIKEv2 ikev2)
{
    if (!m_manager)
        m_manager = NEVPNManager::shared();
    NEVPNManager *manager = m_manager;
    // There is a single connect rule, and on-demand is enabled only when the kill switch is on.
    manager->setOnDemandRules({NEOnDemandRuleConnect{0}});
    manager->setOnDemandEnabled(Preferences::killSwitch());
    // includeAllNetworks also follows the kill switch, so that one setting both routes all traffic
    // through the tunnel and turns on-demand on.
    ikev2.includeAllNetworks = Preferences::killSwitch();
    ikev2.excludeLocalNetworks = Preferences::excludeLocalNetworks();
    manager->setProtocolConfiguration(ikev2);
    manager->setLocalizedDescription(QStringLiteral("Korvane"));
    manager->setEnabled(true);
    manager->saveToPreferences([manager](std::optional<Error> error) {
        if (error) {
            Console::printItems(QStringLiteral("Save Error: "), error->localizedDescription());
            return;
        }
        // startVPNTunnel reports a failure by returning an error. It is called only after a
        // successful save, so the start uses the saved profile.
        if (const auto startError = manager->connection()->startVPNTunnel())
            Console::printLine(QStringLiteral("Error starting VPN Tunnel: ") + startError->localizedDescription());
        else
            Console::printLine(QStringLiteral("Add config: Start VPN"));
    });
}
