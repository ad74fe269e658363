#include "platform/vpn/NetworkManagerVPNManager.h"

#include "platform/Console.h"
#include "platform/vpn/HostResolver.h"
#include "platform/vpn/KillSwitchBlock.h"
#include "platform/vpn/NEVPNError.h"
#include "platform/vpn/NetworkConnectivity.h"
#include "platform/vpn/NEVPNNotificationCenter.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "platform/vpn/NetworkManagerSecretAgent.h"
#include "platform/vpn/NetworkManagerVPNConnection.h"

#include <NetworkManager.h>

#include <QPointer>
#include <QTimer>

#include <deque>
#include <utility>
#include <vector>

namespace {
// Bound of the D-Bus calls made directly (libnm's own calls have the same bound).
constexpr int callTimeoutMs = 25000;

using Then = std::function<void(std::optional<Error>)>;

Error notRunning()
{
    return NEVPNError::make(NEVPNError::configurationReadWriteFailed, QStringLiteral("NetworkManager is not running."));
}

Error noAnswer()
{
    return NEVPNError::make(NEVPNError::configurationReadWriteFailed, QStringLiteral("NetworkManager did not answer."));
}

Error noProfile()
{
    return NEVPNError::make(NEVPNError::configurationInvalid,
                            QStringLiteral("The VPN configuration is invalid: no profile is saved."));
}

Error failure(NEVPNError::Code code, const QString &what, const GError *error)
{
    return NEVPNError::make(code, what + QStringLiteral(": ") + QString::fromUtf8(error->message));
}

int rank(NMActiveConnectionState state)
{
    switch (state) {
    case NM_ACTIVE_CONNECTION_STATE_ACTIVATED: return 4;
    case NM_ACTIVE_CONNECTION_STATE_ACTIVATING: return 3;
    case NM_ACTIVE_CONNECTION_STATE_DEACTIVATING: return 2;
    default: return 1;
    }
}

bool isUp(NMActiveConnectionState state)
{
    return state == NM_ACTIVE_CONNECTION_STATE_ACTIVATING || state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED;
}

QString reasonText(guint reason)
{
    switch (reason) {
    case NM_ACTIVE_CONNECTION_STATE_REASON_UNKNOWN: return QStringLiteral("NetworkManager gave no reason");
    case NM_ACTIVE_CONNECTION_STATE_REASON_NONE: return QStringLiteral("no reason given");
    case NM_ACTIVE_CONNECTION_STATE_REASON_USER_DISCONNECTED: return QStringLiteral("disconnected on request");
    case NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_DISCONNECTED: return QStringLiteral("the network connection underneath went down");
    case NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_STOPPED: return QStringLiteral("the VPN service stopped");
    case NM_ACTIVE_CONNECTION_STATE_REASON_IP_CONFIG_INVALID: return QStringLiteral("the VPN service reported an invalid IP configuration");
    case NM_ACTIVE_CONNECTION_STATE_REASON_CONNECT_TIMEOUT: return QStringLiteral("the connection attempt timed out");
    case NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_START_TIMEOUT: return QStringLiteral("the VPN service did not start in time");
    case NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_START_FAILED: return QStringLiteral("the VPN service could not be started");
    case NM_ACTIVE_CONNECTION_STATE_REASON_NO_SECRETS: return QStringLiteral("no VPN password was available");
    case NM_ACTIVE_CONNECTION_STATE_REASON_LOGIN_FAILED: return QStringLiteral("the VPN server refused the log-in");
    case NM_ACTIVE_CONNECTION_STATE_REASON_CONNECTION_REMOVED: return QStringLiteral("the VPN profile was deleted");
    case NM_ACTIVE_CONNECTION_STATE_REASON_DEPENDENCY_FAILED: return QStringLiteral("a connection it depends on failed");
    case NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_REALIZE_FAILED: return QStringLiteral("its network device could not be created");
    case NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_REMOVED: return QStringLiteral("its network device was removed");
    default: return QStringLiteral("unknown reason");
    }
}

// A deactivation that nobody asked for: the tunnel failed to come up or went down by itself.
bool isFailure(guint reason)
{
    return reason != NM_ACTIVE_CONNECTION_STATE_REASON_USER_DISCONNECTED
        && reason != NM_ACTIVE_CONNECTION_STATE_REASON_CONNECTION_REMOVED;
}
} // namespace

struct NetworkManagerVPNManager::Private {
    // What a libnm callback needs: the manager if it still exists, and the caller's completion.
    struct Call {
        QPointer<NetworkManagerVPNManager> manager;
        Completion completion;
        int attempt = 0;
    };

    std::deque<Completion> pendingSaves;
    bool saving = false;

    explicit Private(NetworkManagerVPNManager *manager)
        : q(manager), connection(new NetworkManagerVPNConnection(manager)),
          reconnector(NetworkConnectivity::shared(), [this] { return !start(); })
    {
        connectTimer.setSingleShot(true);
        QObject::connect(&connectTimer, &QTimer::timeout, q, [this] { connectTimedOut(); });
        setAttemptDeadlineTimer(std::make_unique<ReconnectTimer>());
    }

    ~Private()
    {
        g_cancellable_cancel(cancellable);
        if (connectCancellable) {
            g_cancellable_cancel(connectCancellable);
            g_object_unref(connectCancellable);
        }
        unwatch();
        if (client) {
            g_signal_handlers_disconnect_by_data(client, this);
            g_object_unref(client);
        }
        g_object_unref(cancellable);
    }

    NetworkManagerVPNManager *q;
    NetworkManagerVPNConnection *connection;
    GCancellable *cancellable = g_cancellable_new();

    // Getting ready: the NMClient and the secret agent, both within connectTimeoutMs.
    enum class Phase { Idle, Connecting, Ready };
    Phase phase = Phase::Idle;
    int attempt = 0;
    bool clientDone = false;
    bool agentDone = false;
    GCancellable *connectCancellable = nullptr;
    QTimer connectTimer;
    std::vector<Then> waiting;
    NMClient *client = nullptr;

    bool profileLoaded = false;
    bool startPending = false;
    bool stopRequested = false;
    // Numbers this process's starts; an activation call carries the number of its start.
    int starts = 0;
    // A start whose deadline passed before NetworkManager answered its activation call: the
    // activation it answers with is ended at once.
    int abandonedStart = 0;
    // Runs from a start until its tunnel is up or the attempt ended (attemptDeadlineMs).
    std::unique_ptr<ReconnectTimer> attemptDeadline;
    NEVPNStatus status = NEVPNStatus::invalid;
    NEVPNStatus rawStatus = NEVPNStatus::invalid;
    std::vector<NMActiveConnection *> watched;

    // Kill switch and on-demand connection.
    OnDemandReconnector reconnector;
    bool userStopped = false;
    bool leftoverChecked = false;
    // NetworkManager went away since the last start; the next start may be tried twice.
    bool networkManagerRestarted = false;
    bool retryOnFailure = false;
    bool retryPending = false;
    static constexpr int restartRetryDelayMs = 1000;
    // What the block was last raised for.
    std::optional<KillSwitchBlock::Exceptions> blockExceptions;
    // The address the profile connects to, as this process last saved or read it (the
    // client's copy of the profile follows a save only with a delay), and, when the server's
    // name could not be resolved at that save, why.
    std::optional<QString> gateway;
    QString unresolvedReason;

    // Runs `then` on the main loop once NetworkManager can be used, or with the reason it can't.
    void whenReady(Then then)
    {
        if (phase == Phase::Ready) {
            QMetaObject::invokeMethod(q, [this, then = std::move(then)] { then(readiness()); }, Qt::QueuedConnection);
            return;
        }
        waiting.push_back(std::move(then));
        if (phase == Phase::Connecting)
            return;
        phase = Phase::Connecting;
        clientDone = agentDone = false;
        const int current = ++attempt;
        connectCancellable = g_cancellable_new();
        connectTimer.start(NetworkManagerVPNManager::connectTimeoutMs);
        nm_client_new_async(connectCancellable, clientCreated, new Call{q, {}, current});
        NetworkManagerSecretAgent::start([manager = QPointer(q), current] {
            if (!manager || manager->d->attempt != current || manager->d->phase != Phase::Connecting)
                return;
            manager->d->agentDone = true;
            manager->d->finishConnectIfDone();
        });
    }

    // Runs `work` once NetworkManager is reachable; otherwise hands the reason to `completion`.
    void withClient(Completion completion, std::function<void(Completion)> work)
    {
        whenReady([completion = std::move(completion), work = std::move(work)](std::optional<Error> error) mutable {
            if (error) {
                completion(error);
                return;
            }
            work(std::move(completion));
        });
    }

    std::optional<Error> readiness() const
    {
        if (!client || !nm_client_get_nm_running(client))
            return notRunning();
        return std::nullopt;
    }

    static void clientCreated(GObject *, GAsyncResult *result, gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call *>(data));
        GError *error = nullptr;
        NMClient *created = nm_client_new_finish(result, &error);
        if (!call->manager || call->manager->d->attempt != call->attempt || call->manager->d->phase != Phase::Connecting) {
            g_clear_error(&error);
            g_clear_object(&created);
            return;
        }
        Private *d = call->manager->d.get();
        if (error) {
            const Error failed = failure(NEVPNError::configurationReadWriteFailed, QStringLiteral("NetworkManager is not reachable"), error);
            g_error_free(error);
            d->finishConnect(failed);
            return;
        }
        d->client = created;
        g_signal_connect(created, "notify::" NM_CLIENT_NM_RUNNING, G_CALLBACK(clientPropertyChanged), d);
        g_signal_connect(created, NM_CLIENT_ACTIVE_CONNECTION_ADDED, G_CALLBACK(activeConnectionsChanged), d);
        g_signal_connect(created, NM_CLIENT_ACTIVE_CONNECTION_REMOVED, G_CALLBACK(activeConnectionsChanged), d);
        g_signal_connect(created, NM_CLIENT_CONNECTION_ADDED, G_CALLBACK(connectionsChanged), d);
        g_signal_connect(created, NM_CLIENT_CONNECTION_REMOVED, G_CALLBACK(connectionsChanged), d);
        d->clientDone = true;
        d->finishConnectIfDone();
    }

    void finishConnectIfDone()
    {
        if (clientDone && agentDone)
            finishConnect(std::nullopt);
    }

    void connectTimedOut()
    {
        if (phase != Phase::Connecting)
            return;
        // A client that is up is used even if the agent's registration is still pending.
        finishConnect(clientDone ? std::nullopt : std::optional<Error>(noAnswer()));
    }

    void finishConnect(std::optional<Error> error)
    {
        connectTimer.stop();
        if (error)
            g_cancellable_cancel(connectCancellable);
        g_clear_object(&connectCancellable);
        ++attempt; // late callbacks of this attempt are ignored
        phase = error ? Phase::Idle : Phase::Ready;
        auto callbacks = std::move(waiting);
        waiting.clear();
        if (!error)
            refresh();
        for (auto &then : callbacks)
            then(error ? error : readiness());
    }

    NMRemoteConnection *profile() const
    {
        if (!client)
            return nullptr;
        NMRemoteConnection *remote = nm_client_get_connection_by_uuid(client, NetworkManagerProfile::uuid().toUtf8().constData());
        return remote && NetworkManagerProfile::isOurs(NM_CONNECTION(remote)) ? remote : nullptr;
    }

    // Status ----------------------------------------------------------------------------

    static void clientPropertyChanged(NMClient *client, GParamSpec *, gpointer data)
    {
        auto *d = static_cast<Private *>(data);
        // The VPN service of a tunnel NetworkManager had before it restarted may still run; the
        // first activation after the restart then fails ("wrong plugin state") and makes
        // NetworkManager stop that service, so that activation is tried once more.
        if (!nm_client_get_nm_running(client))
            d->networkManagerRestarted = true;
        d->refresh();
    }
    static void activeConnectionsChanged(NMClient *, NMActiveConnection *, gpointer data) { static_cast<Private *>(data)->refresh(); }
    static void connectionsChanged(NMClient *, NMRemoteConnection *, gpointer data) { static_cast<Private *>(data)->refresh(); }
    static void activePropertyChanged(NMActiveConnection *, GParamSpec *, gpointer data) { static_cast<Private *>(data)->updateStatus(); }
    static void activeStateChanged(NMActiveConnection *active, guint state, guint reason, gpointer data)
    {
        if (state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED)
            static_cast<Private *>(data)->reportEnd(active, reason);
    }

    // Prints why an active connection of the profile ended, once, unless it was asked to end.
    // The reason travels only with NetworkManager's state-change signal; an activation that
    // fails before the client saw its object is reported from the reason the client kept.
    void reportEnd(NMActiveConnection *active, guint reason)
    {
        // Marked on the client's object itself: NetworkManager reuses object paths after a restart.
        static const char *const reported = "korvane-end-reported";
        if (g_object_get_data(G_OBJECT(active), reported))
            return;
        g_object_set_data(G_OBJECT(active), reported, GINT_TO_POINTER(1));
        // An end that follows the user's stop (e.g. an attempt cancelled by it) is no failure.
        if (isFailure(reason) && !userStopped)
            Console::printLine(QStringLiteral("The VPN connection failed: %1 (reason %2)").arg(reasonText(reason)).arg(reason));
    }

    void unwatch()
    {
        for (NMActiveConnection *active : watched) {
            g_signal_handlers_disconnect_by_data(active, this);
            g_object_unref(active);
        }
        watched.clear();
    }

    // Follows the state of every active connection of the profile, then updates the status.
    void refresh()
    {
        unwatch();
        if (client) {
            const QByteArray uuid = NetworkManagerProfile::uuid().toUtf8();
            const GPtrArray *actives = nm_client_get_active_connections(client);
            for (guint i = 0; actives && i < actives->len; ++i) {
                auto *active = NM_ACTIVE_CONNECTION(g_ptr_array_index(actives, i));
                if (qstrcmp(nm_active_connection_get_uuid(active), uuid.constData()) != 0)
                    continue;
                watched.push_back(NM_ACTIVE_CONNECTION(g_object_ref(active)));
                g_signal_connect(active, "notify::" NM_ACTIVE_CONNECTION_STATE, G_CALLBACK(activePropertyChanged), this);
                g_signal_connect(active, "state-changed", G_CALLBACK(activeStateChanged), this);
                if (nm_active_connection_get_state(active) == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED)
                    reportEnd(active, nm_active_connection_get_state_reason(active));
                if (NM_IS_VPN_CONNECTION(active))
                    g_signal_connect(active, "notify::" NM_VPN_CONNECTION_VPN_STATE, G_CALLBACK(activePropertyChanged), this);
            }
        }
        updateStatus();
    }

    NMActiveConnection *current() const
    {
        NMActiveConnection *best = nullptr;
        for (NMActiveConnection *active : watched) {
            if (!best || rank(nm_active_connection_get_state(active)) > rank(nm_active_connection_get_state(best)))
                best = active;
        }
        return best;
    }

    NEVPNStatus computeStatus() const
    {
        if (phase != Phase::Ready || readiness() || !profileLoaded || !profile())
            return NEVPNStatus::invalid;
        NMActiveConnection *active = current();
        const NMActiveConnectionState state = active ? nm_active_connection_get_state(active) : NM_ACTIVE_CONNECTION_STATE_UNKNOWN;
        if ((startPending || retryPending) && !isUp(state))
            return NEVPNStatus::connecting;
        if (!active)
            return NEVPNStatus::disconnected;
        if (isUp(state) && NM_IS_VPN_CONNECTION(active)) {
            const NMVpnConnectionState vpnState = nm_vpn_connection_get_vpn_state(NM_VPN_CONNECTION(active));
            if (vpnState == NM_VPN_CONNECTION_STATE_FAILED || vpnState == NM_VPN_CONNECTION_STATE_DISCONNECTED)
                return NEVPNStatus::disconnecting;
        }
        switch (state) {
        case NM_ACTIVE_CONNECTION_STATE_ACTIVATING: return NEVPNStatus::connecting;
        case NM_ACTIVE_CONNECTION_STATE_ACTIVATED: return NEVPNStatus::connected;
        case NM_ACTIVE_CONNECTION_STATE_DEACTIVATING: return NEVPNStatus::disconnecting;
        default: return NEVPNStatus::disconnected;
        }
    }

    // A tunnel that ended by itself while on-demand connection is armed is on its way back
    // up: it shows as reasserting until it is up again or the user stops it.
    void updateStatus()
    {
        NEVPNStatus raw = computeStatus();
        if (raw == NEVPNStatus::disconnected && rawStatus == NEVPNStatus::connecting && retryOnFailure && !userStopped) {
            retryOnFailure = false;
            retryPending = true;
            QTimer::singleShot(restartRetryDelayMs, q, [this] {
                if (!retryPending)
                    return;
                retryPending = false;
                if (const auto error = start())
                    Console::printLine(QStringLiteral("NetworkManager could not activate the VPN: ") + error->localizedDescription());
                updateStatus();
            });
            raw = computeStatus();
        }
        if (raw == NEVPNStatus::connected)
            retryOnFailure = false;
        // The attempt is over: up, ended, or NetworkManager gone.
        if (raw != NEVPNStatus::connecting && raw != NEVPNStatus::disconnecting)
            attemptDeadline->stop();
        if (raw != rawStatus) {
            const NEVPNStatus before = rawStatus;
            rawStatus = raw;
            if (raw == NEVPNStatus::connected)
                reconnector.tunnelUp();
            else if (raw == NEVPNStatus::disconnected && before != NEVPNStatus::disconnected && !userStopped)
                reconnector.tunnelEnded();
        }
        const NEVPNStatus now = raw == NEVPNStatus::disconnected && reconnector.isArmed() && !userStopped
            ? NEVPNStatus::reasserting
            : raw;
        if (now == status)
            return;
        status = now;
        NEVPNNotificationCenter::defaultCenter().postStatusDidChange(connection);
    }

    // Load, save, remove ------------------------------------------------------------------

    static Private *live(const Call &call) { return call.manager ? call.manager->d.get() : nullptr; }

    static void settingsRead(GObject *source, GAsyncResult *result, gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call *>(data));
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        Private *d = live(*call);
        if (!d) {
            g_clear_error(&error);
            g_clear_pointer(&reply, g_variant_unref);
            return;
        }
        std::optional<Error> outcome;
        if (reply) {
            GVariant *settings = g_variant_get_child_value(reply, 0);
            NMConnection *read = nm_simple_connection_new_from_dbus(settings, &error);
            g_variant_unref(settings);
            g_variant_unref(reply);
            if (read) {
                NetworkManagerProfile::apply(read, *d->q);
                d->profileLoaded = true;
                d->gateway = NetworkManagerProfile::gatewayAddress(read);
                d->unresolvedReason.clear();
                g_object_unref(read);
                d->checkLeftoverBlock();
            }
        }
        if (error) {
            outcome = failure(NEVPNError::configurationReadWriteFailed, QStringLiteral("Could not read the VPN profile"), error);
            g_error_free(error);
        }
        d->updateStatus();
        call->completion(outcome);
    }

    void load(Completion completion)
    {
        withClient(std::move(completion), [this](Completion completion) {
            NMRemoteConnection *remote = profile();
            if (!remote) {
                NetworkManagerProfile::clear(*q);
                profileLoaded = false;
                gateway.reset();
                unresolvedReason.clear();
                checkLeftoverBlock();
                updateStatus();
                completion(std::nullopt);
                return;
            }
            // Read the stored settings afresh: the client's copy follows changes only with a delay.
            g_dbus_connection_call(nm_client_get_dbus_connection(client), NM_DBUS_SERVICE,
                                   nm_connection_get_path(NM_CONNECTION(remote)), NM_DBUS_INTERFACE_SETTINGS_CONNECTION,
                                   "GetSettings", nullptr, G_VARIANT_TYPE("(a{sa{sv}})"), G_DBUS_CALL_FLAGS_NONE,
                                   callTimeoutMs, cancellable, settingsRead, new Call{q, completion});
        });
    }

    // Server names -------------------------------------------------------------------------

    // Where a saved profile connects to: the server's address, and when the server is a name
    // that could not be resolved, why (the profile then holds the name).
    struct Destination {
        std::optional<QString> address;
        QString unresolved;
    };

    // Hands `then` the address a server given by name resolves to, so that the saved profile
    // (and every start of it, also while the kill switch's block leaves DNS nowhere to go)
    // connects without a look-up. An address, an empty server or no protocol needs none. A
    // name that cannot be resolved keeps the address saved for that name before, if there is
    // one (a disconnect while blocked saves the profile too); otherwise the reason is handed
    // on, and a start of the profile fails with it.
    void resolveServer(const std::optional<NEVPNProtocolIKEv2> &protocol, std::function<void(Destination)> then)
    {
        const QString server = protocol ? protocol->serverAddress.value_or(QString()).trimmed() : QString();
        if (server.isEmpty() || NetworkManagerProfile::isAddress(server)) {
            then({});
            return;
        }
        HostResolver::shared()->lookUp(server, q, [this, server, then = std::move(then)](const HostResolver::Answer &answer) {
            if (!answer.addresses.isEmpty()) {
                then({answer.addresses.first().toString(), {}});
                return;
            }
            const QString reason = answer.error.isEmpty() ? QStringLiteral("no address found") : answer.error;
            if (const auto before = addressSavedFor(server)) {
                Console::printLine(QStringLiteral("The VPN server %1 could not be resolved (%2); its address found before, %3, is kept.")
                                       .arg(server, reason, *before));
                then({before, {}});
                return;
            }
            then({std::nullopt, reason});
        });
    }

    // The address the saved profile connects to, when it was saved for the server `name`.
    std::optional<QString> addressSavedFor(const QString &name) const
    {
        NMRemoteConnection *remote = profile();
        if (!remote)
            return std::nullopt;
        const auto stored = NetworkManagerProfile::protocolOf(NM_CONNECTION(remote));
        if (!stored || stored->serverAddress.value_or(QString()).trimmed() != name)
            return std::nullopt;
        const auto address = gateway ? gateway : NetworkManagerProfile::gatewayAddress(NM_CONNECTION(remote));
        if (!address || !NetworkManagerProfile::isAddress(*address))
            return std::nullopt;
        return address;
    }

    // Save ----------------------------------------------------------------------------------

    // What the save under way writes, taken over once NetworkManager accepted it.
    Destination written;

    void saved(Call &call, GError *error)
    {
        std::optional<Error> outcome;
        if (error) {
            outcome = failure(NEVPNError::configurationReadWriteFailed, QStringLiteral("Could not save the VPN profile"), error);
            g_error_free(error);
        } else {
            profileLoaded = true;
            gateway = written.address;
            unresolvedReason = written.unresolved;
            if (!q->isOnDemandEnabled())
                reconnector.disarm();
            const auto protocol = q->protocolConfiguration();
            if (protocol && !protocol->includeAllNetworks)
                liftBlock();
        }
        refresh();
        call.completion(outcome);
    }

    static void added(GObject *source, GAsyncResult *result, gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call *>(data));
        GError *error = nullptr;
        NMRemoteConnection *remote = nm_client_add_connection2_finish(NM_CLIENT(source), result, nullptr, &error);
        g_clear_object(&remote);
        if (Private *d = live(*call))
            d->saved(*call, error);
        else
            g_clear_error(&error);
    }

    static void updated(GObject *source, GAsyncResult *result, gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call *>(data));
        GError *error = nullptr;
        GVariant *reply = nm_remote_connection_update2_finish(NM_REMOTE_CONNECTION(source), result, &error);
        g_clear_pointer(&reply, g_variant_unref);
        if (Private *d = live(*call))
            d->saved(*call, error);
        else
            g_clear_error(&error);
    }

    // Saves run one after the other: two overlapping saves of a new profile would otherwise
    // both add it, and NetworkManager refuses the second.
    void save(Completion completion)
    {
        pendingSaves.push_back(std::move(completion));
        if (!saving)
            saveNext();
    }

    void saveNext()
    {
        if (pendingSaves.empty()) {
            saving = false;
            return;
        }
        saving = true;
        Completion completion = std::move(pendingSaves.front());
        pendingSaves.pop_front();
        Completion done = [this, completion = std::move(completion)](std::optional<Error> error) {
            completion(error);
            saveNext();
        };
        withClient(std::move(done), [this](Completion completion) {
            NMRemoteConnection *remote = profile();
            // A manager that holds no protocol (never loaded in this process) must neither create
            // an empty profile nor erase the protocol of the saved one: it only updates the
            // profile's own switches (on-demand, rules, name, enabled).
            std::optional<NEVPNProtocolIKEv2> protocol = q->protocolConfiguration();
            if (!protocol && !remote) {
                completion(NEVPNError::make(NEVPNError::configurationInvalid,
                                            QStringLiteral("The VPN configuration is invalid: no protocol is set.")));
                return;
            }
            if (!protocol)
                protocol = NetworkManagerProfile::protocolOf(NM_CONNECTION(remote));
            resolveServer(protocol, [this, protocol, completion = std::move(completion)](Destination destination) mutable {
                write(protocol, std::move(destination), std::move(completion));
            });
        });
    }

    void write(const std::optional<NEVPNProtocolIKEv2> &protocol, Destination destination, Completion completion)
    {
        if (readiness()) { // NetworkManager went away during the look-up
            completion(notRunning());
            return;
        }
        NMRemoteConnection *remote = profile();
        NMConnection *built = NetworkManagerProfile::toConnection(*q, protocol, destination.address);
        written = {NetworkManagerProfile::gatewayAddress(built), std::move(destination.unresolved)};
        GVariant *settings = g_variant_ref_sink(nm_connection_to_dbus(built, NM_CONNECTION_SERIALIZE_ALL));
        g_object_unref(built);
        if (remote) {
            nm_remote_connection_update2(remote, settings, NM_SETTINGS_UPDATE2_FLAG_TO_DISK, nullptr, cancellable,
                                         updated, new Call{q, completion});
        } else {
            nm_client_add_connection2(client, settings, NM_SETTINGS_ADD_CONNECTION2_FLAG_TO_DISK, nullptr, TRUE,
                                      cancellable, added, new Call{q, completion});
        }
        g_variant_unref(settings);
    }

    static void deleted(GObject *source, GAsyncResult *result, gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call *>(data));
        GError *error = nullptr;
        nm_remote_connection_delete_finish(NM_REMOTE_CONNECTION(source), result, &error);
        Private *d = live(*call);
        if (!d) {
            g_clear_error(&error);
            return;
        }
        std::optional<Error> outcome;
        if (error) {
            outcome = failure(NEVPNError::configurationReadWriteFailed, QStringLiteral("Could not remove the VPN profile"), error);
            g_error_free(error);
        } else {
            d->profileLoaded = false;
            d->gateway.reset();
            d->unresolvedReason.clear();
            d->reconnector.disarm();
            d->liftBlock();
        }
        d->refresh();
        call->completion(outcome);
    }

    void remove(Completion completion)
    {
        withClient(std::move(completion), [this](Completion completion) {
            NMRemoteConnection *remote = profile();
            if (!remote) {
                profileLoaded = false;
                updateStatus();
                completion(noProfile());
                return;
            }
            // Deleting ends its tunnel: that end is asked for, nothing starts it again.
            userStopped = true;
            reconnector.disarm();
            nm_remote_connection_delete_async(remote, cancellable, deleted, new Call{q, completion});
        });
    }

    // Kill switch -------------------------------------------------------------------------

    // Raises the block, excepting the profile's server when its address is known (with no
    // address known, nothing is excepted but, when asked, the local networks).
    void raiseBlock(const NEVPNProtocolIKEv2 &protocol, const std::optional<QString> &address)
    {
        KillSwitchBlock::Exceptions exceptions{.localNetworks = protocol.excludeLocalNetworks};
        if (address && NetworkManagerProfile::isAddress(*address))
            exceptions.servers.append(QHostAddress(address->trimmed()));
        KillSwitchBlock *block = KillSwitchBlock::shared();
        if (block->isRaised() && blockExceptions == exceptions)
            return;
        blockExceptions = exceptions;
        block->raise(exceptions);
    }

    void liftBlock()
    {
        blockExceptions.reset();
        KillSwitchBlock *block = KillSwitchBlock::shared();
        if (block->isRaised())
            block->lift();
    }

    // A block that outlived the process that raised it (the application ended without a
    // disconnect; a reboot lifts it anyway) is kept while the profile is still meant to be
    // on-demand with the kill switch on, since the user believes they are protected; the next
    // start takes it over. Otherwise it is lifted. Checked once, at the first load.
    // Such a profile's tunnel that ended while the application did not run is started again
    // now, as on-demand does while it runs: the saved profile needs nothing from the service,
    // which the block would keep out of reach.
    void checkLeftoverBlock()
    {
        if (leftoverChecked)
            return;
        leftoverChecked = true;
        const auto protocol = q->protocolConfiguration();
        const bool meantToBlock = profileLoaded && q->isOnDemandEnabled() && protocol && protocol->includeAllNetworks;
        KillSwitchBlock *block = KillSwitchBlock::shared();
        if (!meantToBlock && !block->isRaised())
            block->lift();
        if (meantToBlock && computeStatus() == NEVPNStatus::disconnected) {
            userStopped = false;
            reconnector.arm();
            reconnector.tunnelEnded();
        }
    }

    // Start and stop ------------------------------------------------------------------------

    static void activated(GObject *source, GAsyncResult *result, gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call *>(data));
        GError *error = nullptr;
        NMActiveConnection *active = nm_client_activate_connection_finish(NM_CLIENT(source), result, &error);
        Private *d = live(*call);
        if (!d) {
            g_clear_error(&error);
            g_clear_object(&active);
            return;
        }
        // The answer to an earlier start (one whose deadline passed) leaves the current one as it is.
        const bool current = call->attempt == d->starts;
        if (current)
            d->startPending = false;
        if (error) {
            Console::printLine(QStringLiteral("NetworkManager could not activate the VPN: ") + QString::fromUtf8(error->message));
            g_error_free(error);
        } else {
            if ((current && d->stopRequested) || call->attempt == d->abandonedStart)
                d->deactivate(active);
            g_object_unref(active);
        }
        if (current)
            d->stopRequested = false;
        d->refresh();
    }

    static void deactivated(GObject *source, GAsyncResult *result, gpointer)
    {
        GError *error = nullptr;
        if (!nm_client_deactivate_connection_finish(NM_CLIENT(source), result, &error)) {
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                Console::printLine(QStringLiteral("NetworkManager could not deactivate the VPN: ") + QString::fromUtf8(error->message));
            g_error_free(error);
        }
    }

    void deactivate(NMActiveConnection *active)
    {
        nm_client_deactivate_connection_async(client, active, cancellable, deactivated, nullptr);
    }

    Error unresolved(const std::optional<NEVPNProtocolIKEv2> &protocol) const
    {
        const QString server = protocol ? protocol->serverAddress.value_or(QString()).trimmed() : QString();
        if (server.isEmpty())
            return NEVPNError::make(NEVPNError::configurationInvalid,
                                    QStringLiteral("The VPN configuration is invalid: no server address is set."));
        return NEVPNError::make(NEVPNError::connectionFailed,
                                QStringLiteral("The VPN server %1 could not be resolved: %2.")
                                    .arg(server, unresolvedReason.isEmpty() ? QStringLiteral("no address found") : unresolvedReason));
    }

    std::optional<Error> start()
    {
        if (phase != Phase::Ready || readiness())
            return NEVPNError::make(NEVPNError::connectionFailed, QStringLiteral("NetworkManager is not available."));
        NMRemoteConnection *remote = profile();
        if (!profileLoaded || !remote)
            return noProfile();
        NMActiveConnection *active = current();
        if (startPending || (active && isUp(nm_active_connection_get_state(active))))
            return std::nullopt; // already on its way up
        const auto protocol = q->protocolConfiguration() ? q->protocolConfiguration()
                                                         : NetworkManagerProfile::protocolOf(NM_CONNECTION(remote));
        const auto address = gateway ? gateway : NetworkManagerProfile::gatewayAddress(NM_CONNECTION(remote));
        if (!address || !NetworkManagerProfile::isAddress(*address)) {
            // The server's name could not be resolved when the profile was saved: there is
            // nothing to connect to, and on-demand has nothing to start again. With the kill
            // switch on the block still goes up (a leak is worse than being blocked); the
            // user's stop, a save with it off or the profile's removal lifts it.
            reconnector.disarm();
            if (protocol && protocol->includeAllNetworks)
                raiseBlock(*protocol, std::nullopt);
            QMetaObject::invokeMethod(q, [this] { updateStatus(); }, Qt::QueuedConnection);
            return unresolved(protocol);
        }
        ++starts;
        startPending = true;
        stopRequested = false;
        userStopped = false;
        retryOnFailure = std::exchange(networkManagerRestarted, false);
        if (q->isOnDemandEnabled())
            reconnector.arm();
        if (protocol && protocol->includeAllNetworks)
            raiseBlock(*protocol, address);
        // The start is only accepted here: its first status change arrives afterwards.
        QMetaObject::invokeMethod(q, [this] { updateStatus(); }, Qt::QueuedConnection);
        attemptDeadline->start(attemptDeadlineMs);
        // No device: NetworkManager puts the VPN on the connection that holds the default route.
        nm_client_activate_connection_async(client, NM_CONNECTION(remote), nullptr, nullptr, cancellable, activated,
                                            new Call{q, {}, starts});
        return std::nullopt;
    }

    // An attempt of this process's own still on its way up at its deadline: NetworkManager
    // may go on waiting for a VPN service that has already given up (its own time-out is a
    // minute), so the attempt is ended here and counts as failed; on-demand connection then
    // schedules the next one as after any failure.
    void attemptTimedOut()
    {
        const NEVPNStatus raw = computeStatus();
        if (raw != NEVPNStatus::connecting && raw != NEVPNStatus::disconnecting)
            return;
        Console::printLine(QStringLiteral("The VPN connection failed: it was not up within %1 s, so the attempt was ended")
                               .arg(QString::number(attemptDeadlineMs / 1000.0)));
        if (startPending) {
            startPending = false;
            abandonedStart = starts;
        }
        for (NMActiveConnection *active : watched) {
            if (isUp(nm_active_connection_get_state(active)))
                deactivate(active);
        }
        updateStatus();
    }

    void setAttemptDeadlineTimer(std::unique_ptr<ReconnectTimer> timer)
    {
        attemptDeadline = std::move(timer);
        QObject::connect(attemptDeadline.get(), &ReconnectTimer::timeout, q, [this] { attemptTimedOut(); });
    }

    void stop()
    {
        // The user's stop: nothing brings the tunnel back, and the block goes.
        userStopped = true;
        retryOnFailure = retryPending = false;
        attemptDeadline->stop();
        reconnector.disarm();
        liftBlock();
        QMetaObject::invokeMethod(q, [this] { updateStatus(); }, Qt::QueuedConnection);
        if (phase != Phase::Ready || !client)
            return;
        if (startPending)
            stopRequested = true;
        for (NMActiveConnection *active : watched) {
            if (isUp(nm_active_connection_get_state(active)))
                deactivate(active);
        }
    }
};

NetworkManagerVPNManager::NetworkManagerVPNManager(QObject *parent) : NEVPNManager(parent), d(std::make_unique<Private>(this))
{
}

NetworkManagerVPNManager::~NetworkManagerVPNManager() = default;

void NetworkManagerVPNManager::loadFromPreferences(Completion completion)
{
    d->load(std::move(completion));
}

void NetworkManagerVPNManager::saveToPreferences(Completion completion)
{
    d->save(std::move(completion));
}

void NetworkManagerVPNManager::removeFromPreferences(Completion completion)
{
    d->remove(std::move(completion));
}

NEVPNConnection *NetworkManagerVPNManager::connection()
{
    return d->connection;
}

OnDemandReconnector &NetworkManagerVPNManager::onDemandReconnector()
{
    return d->reconnector;
}

void NetworkManagerVPNManager::setAttemptDeadlineTimer(std::unique_ptr<ReconnectTimer> timer)
{
    d->setAttemptDeadlineTimer(std::move(timer));
}

NEVPNStatus NetworkManagerVPNManager::status() const
{
    return d->status;
}

std::optional<Error> NetworkManagerVPNManager::start()
{
    return d->start();
}

void NetworkManagerVPNManager::stop()
{
    d->stop();
}
