/*
 * Defines the process's NetworkManager secret agent as a GObject subclass whose class_init
 * installs four handlers, and starts it once. start creates the agent asynchronously; calls made
 * meanwhile queue their callbacks in waiting, and initialized runs them all after setting
 * agentState to Started or back to NotStarted, so a failed registration is tried again on the next
 * start. getSecrets answers each request at once from passwordFor, which accepts only the vpn
 * setting of the application's own profile and resolves its keychain reference.
 */
#include <glib.h>
// libnm's nm-errors.h declares its error quarks without C linkage when read by a C++
// compiler; declaring this one first gives it the C linkage of the library.
extern "C" GQuark nm_secret_agent_error_quark(void);

#include "platform/vpn/NetworkManagerSecretAgent.h"

#include "platform/Console.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/vpn/NetworkManagerProfile.h"

#include <QString>

#include <vector>

// Generates network_manager_secret_agent_get_type and links the init functions below, with
// NMSecretAgentOld as parent type.
G_DEFINE_TYPE(NetworkManagerSecretAgent, network_manager_secret_agent, NM_TYPE_SECRET_AGENT_OLD)

namespace {
enum class AgentState { NotStarted, Starting, Started };
AgentState agentState = AgentState::NotStarted;
NetworkManagerSecretAgent *agent = nullptr; // lives for the process once started
// Ready callbacks of start calls made before registration finished.
std::vector<std::function<void()>> waiting;

void getSecrets(NMSecretAgentOld *self, NMConnection *connection, const char *, const char *settingName,
                const char **, NMSecretAgentGetSecretsFlags, NMSecretAgentOldGetSecretsFunc callback, gpointer userData)
{
    const auto password = NetworkManagerSecretAgent::passwordFor(connection, settingName);
    if (!password) {
        // The error is freed once the callback has returned; no secrets are passed with it.
        GError *error = g_error_new_literal(NM_SECRET_AGENT_ERROR, NM_SECRET_AGENT_ERROR_NO_SECRETS,
                                            "No secrets for this connection.");
        callback(self, connection, nullptr, error, userData);
        g_error_free(error);
        return;
    }
    // Builds {"vpn": {"secrets": {"password": ...}}}: the password inside the VPN setting's string
    // dictionary of secrets.
    GVariantBuilder vpnSecrets;
    g_variant_builder_init(&vpnSecrets, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&vpnSecrets, "{ss}", "password", password->constData());
    GVariantBuilder vpnSetting;
    g_variant_builder_init(&vpnSetting, NM_VARIANT_TYPE_SETTING);
    g_variant_builder_add(&vpnSetting, "{sv}", NM_SETTING_VPN_SECRETS, g_variant_builder_end(&vpnSecrets));
    GVariantBuilder secrets;
    g_variant_builder_init(&secrets, NM_VARIANT_TYPE_CONNECTION);
    g_variant_builder_add(&secrets, "{sa{sv}}", NM_SETTING_VPN_SETTING_NAME, &vpnSetting);
    // Sinking the floating reference lets the result be released right after the callback returns.
    GVariant *result = g_variant_ref_sink(g_variant_builder_end(&secrets));
    callback(self, connection, result, nullptr, userData);
    g_variant_unref(result);
}

void cancelGetSecrets(NMSecretAgentOld *, const char *, const char *)
{
    // Requests are answered at once: there is never one to cancel.
}

// Completes at once with no error, storing nothing.
void saveSecrets(NMSecretAgentOld *self, NMConnection *connection, const char *, NMSecretAgentOldSaveSecretsFunc callback,
                 gpointer userData)
{
    callback(self, connection, nullptr, userData);
}

void deleteSecrets(NMSecretAgentOld *self, NMConnection *connection, const char *,
                   NMSecretAgentOldDeleteSecretsFunc callback, gpointer userData)
{
    callback(self, connection, nullptr, userData);
}

void initialized(GObject *source, GAsyncResult *result, gpointer)
{
    GError *error = nullptr;
    // On failure the object is null and agent stays unset.
    GObject *object = g_async_initable_new_finish(G_ASYNC_INITABLE(source), result, &error);
    if (error) {
        Console::printLine(QStringLiteral("NetworkManager secret agent not registered: ") + QString::fromUtf8(error->message));
        g_error_free(error);
        agentState = AgentState::NotStarted;
    } else {
        agent = reinterpret_cast<NetworkManagerSecretAgent *>(object);
        agentState = AgentState::Started;
    }
    // Taken out before the calls, so a callback that calls start again queues into a fresh list
    // instead of the one being walked.
    auto callbacks = std::move(waiting);
    waiting.clear();
    for (auto &ready : callbacks)
        ready();
}
} // namespace

static void network_manager_secret_agent_init(NetworkManagerSecretAgent *) {}

static void network_manager_secret_agent_class_init(NetworkManagerSecretAgentClass *klass)
{
    auto *agentClass = NM_SECRET_AGENT_OLD_CLASS(klass);
    agentClass->get_secrets = getSecrets;
    agentClass->cancel_get_secrets = cancelGetSecrets;
    agentClass->save_secrets = saveSecrets;
    agentClass->delete_secrets = deleteSecrets;
}

void NetworkManagerSecretAgent::start(std::function<void()> ready)
{
    if (agentState == AgentState::Started) {
        ready();
        return;
    }
    waiting.push_back(std::move(ready));
    // A call during Starting only queues: one registration is under way at a time.
    if (agentState == AgentState::Starting)
        return;
    agentState = AgentState::Starting;
    // Auto-register makes the asynchronous init register with NetworkManager; initialized runs
    // when it completes.
    g_async_initable_new_async(network_manager_secret_agent_get_type(), G_PRIORITY_DEFAULT, nullptr, initialized, nullptr,
                               NM_SECRET_AGENT_OLD_IDENTIFIER, identifier(), NM_SECRET_AGENT_OLD_CAPABILITIES,
                               NM_SECRET_AGENT_CAPABILITY_NONE, NM_SECRET_AGENT_OLD_AUTO_REGISTER, TRUE, nullptr);
}

std::optional<QByteArray> NetworkManagerSecretAgent::passwordFor(NMConnection *connection, const char *settingName)
{
    // Any setting but "vpn", or a connection that isOurs rejects, is refused before the keychain
    // is touched.
    if (!settingName || qstrcmp(settingName, NM_SETTING_VPN_SETTING_NAME) != 0 || !NetworkManagerProfile::isOurs(connection))
        return std::nullopt;
    const auto reference = NetworkManagerProfile::passwordReference(connection);
    // An empty reference counts as no password.
    if (!reference || reference->isEmpty())
        return std::nullopt;
    QByteArray data;
    // Any keychain result other than Success gives no password.
    if (KeychainBackend::system().copyData(*reference, &data) != KeychainBackend::Success)
        return std::nullopt;
    // The secret travels as D-Bus text: it must be UTF-8 without NUL bytes.
    if (!g_utf8_validate(data.constData(), data.size(), nullptr))
        return std::nullopt;
    return data;
}
