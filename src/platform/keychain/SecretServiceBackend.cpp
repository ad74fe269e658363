#include "platform/keychain/SecretServiceBackend.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QTimer>

#include <libsecret/secret.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr const char *kSchemaName = "io.korvane.linux.GenericPassword";
constexpr const char *kContentType = "application/octet-stream";
// How long an operation keeps waiting after its cancellation for the library to report back.
constexpr std::chrono::milliseconds kGrace{500};
// How long a prompt may stay open before it is given up.
constexpr std::chrono::minutes kPromptLimit{5};
// How often a pending prompt or a stalled store is looked at from the event loop.
constexpr int kPollMilliseconds = 20;

const SecretSchema *schema()
{
    static const SecretSchema s = {
        kSchemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &s;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, SecretValueUnref>;

struct ItemListFree {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

class ErrorSlot
{
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot &) = delete;
    ErrorSlot &operator=(const ErrorSlot &) = delete;
    ~ErrorSlot() { g_clear_error(&m_error); }
    GError **out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    const GError *get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }

private:
    GError *m_error = nullptr;
};

// One bounded keychain operation. It makes the backend's private main context the thread's
// default (so the library's proxies and callbacks live there), cancels everything it started
// once the timeout has passed, and stops waiting altogether shortly after that.
class Operation
{
public:
    Operation(GMainContext *context, std::chrono::milliseconds timeout)
        : m_context(context)
        , m_cancellable(g_cancellable_new())
    {
        g_main_context_push_thread_default(m_context);
        // Deliver what arrived since the last operation (e.g. a change of the service's owner).
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        m_cancelTimer = addTimer(timeout, &Operation::onTimeout);
        m_giveUpTimer = addTimer(timeout + kGrace, &Operation::onGiveUp);
    }

    ~Operation()
    {
        for (GSource *timer : {m_cancelTimer, m_giveUpTimer}) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        g_main_context_pop_thread_default(m_context);
    }

    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    GCancellable *cancellable() const { return m_cancellable.get(); }
    bool timedOut() const { return m_timedOut; }

    // Starts one asynchronous call, `start(callback, userData)`, and runs the context until
    // the call reports back. Returns its result, or null once the operation has timed out.
    template <typename Start>
    GRef<GAsyncResult> await(Start &&start)
    {
        if (m_timedOut)
            return {};
        auto pending = std::make_unique<Pending>();
        start(&Operation::onReady, pending.get());
        while (!pending->result && !m_givenUp)
            g_main_context_iteration(m_context, TRUE);
        if (!pending->result) {
            // The library never answered, even to the cancellation: leave the record to the
            // callback, which frees it if it ever runs.
            pending->abandoned = true;
            (void)pending.release();
            return {};
        }
        return GRef<GAsyncResult>(pending->result);
    }

private:
    struct Pending {
        GAsyncResult *result = nullptr;
        bool abandoned = false;
    };

    static void onReady(GObject *, GAsyncResult *result, gpointer userData)
    {
        auto *pending = static_cast<Pending *>(userData);
        if (pending->abandoned) {
            std::unique_ptr<Pending> owned(pending);
            return;
        }
        pending->result = G_ASYNC_RESULT(g_object_ref(result));
    }

    GSource *addTimer(std::chrono::milliseconds delay, gboolean (*callback)(gpointer))
    {
        GSource *source = g_timeout_source_new(static_cast<guint>(delay.count()));
        g_source_set_callback(source, callback, this, nullptr);
        g_source_attach(source, m_context);
        return source;
    }

    static gboolean onTimeout(gpointer self)
    {
        auto *op = static_cast<Operation *>(self);
        op->m_timedOut = true;
        g_cancellable_cancel(op->m_cancellable.get());
        return G_SOURCE_REMOVE;
    }

    static gboolean onGiveUp(gpointer self)
    {
        static_cast<Operation *>(self)->m_givenUp = true;
        return G_SOURCE_REMOVE;
    }

    GMainContext *m_context;
    GRef<GCancellable> m_cancellable;
    GSource *m_cancelTimer = nullptr;
    GSource *m_giveUpTimer = nullptr;
    bool m_timedOut = false;
    bool m_givenUp = false;
};

// The status for a failure reported while working on items of an open service.
int statusFor(const GError *error, bool timedOut)
{
    if (timedOut || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return KeychainBackend::NotAvailable;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED)
            return KeychainBackend::InteractionNotAllowed;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT)
            return KeychainBackend::ItemNotFound;
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
            return KeychainBackend::NotAvailable;
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
            return KeychainBackend::ItemNotFound;
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return KeychainBackend::AuthFailed;
        default:
            break;
        }
    }
    return KeychainBackend::IO;
}

int statusFor(const GError *error, const Operation &op)
{
    return statusFor(error, op.timedOut());
}

Attributes attributesFor(const QString &service, const QString &account)
{
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    return Attributes(secret_attributes_build(schema(), "service", serviceText.constData(), "account",
                                              accountText.constData(), nullptr));
}

QByteArray objectPath(gpointer proxy)
{
    return QByteArray(g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy)));
}

// The bytes of a secret (empty, not null, when it has none).
QByteArray bytesOf(SecretValue *value)
{
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    return length > 0 ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray("");
}

// The item's secret, or InteractionNotAllowed when the store will not hand it out
// (a locked item, or a collection unlocked with the wrong password).
int readSecret(SecretItem *item, QByteArray *data)
{
    if (secret_item_get_locked(item))
        return KeychainBackend::InteractionNotAllowed;
    const Value value(secret_item_get_secret(item));
    if (!value)
        return KeychainBackend::InteractionNotAllowed;
    if (data)
        *data = bytesOf(value.get());
    return KeychainBackend::Success;
}

Value valueFor(const QByteArray &data)
{
    return Value(secret_value_new(data.constData(), data.size(), kContentType));
}

// The connection of one operation: the service (kept between operations) and the default
// collection (looked up afresh each time, so its lock state is current).
struct Session {
    GRef<SecretService> service;
    GRef<SecretCollection> collection;
    bool reused = false; // the service was opened by an earlier operation
    bool missing = false; // the service answered that it has no default collection
};

// Looks up the default collection. A missing one is NotAvailable and a locked one
// InteractionNotAllowed: both need a prompt, which only prepareDefaultCollection() asks for.
int openDefaultCollection(Operation &op, Session &session)
{
    const auto result = op.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_collection_for_alias(session.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                    op.cancellable(), callback, data);
    });
    if (!result)
        return KeychainBackend::NotAvailable;
    ErrorSlot error;
    session.collection.reset(secret_collection_for_alias_finish(result.get(), error.out()));
    if (!session.collection) {
        session.missing = !error;
        return error ? statusFor(error.get(), op) : KeychainBackend::NotAvailable;
    }
    if (secret_collection_get_locked(session.collection.get()))
        return KeychainBackend::InteractionNotAllowed;
    return KeychainBackend::Success;
}

// The unlocked items (service, account) of the default collection; ItemNotFound when none.
int findItems(Operation &op, const Session &session, const QString &service, const QString &account,
              SecretSearchFlags flags, ItemList &items)
{
    const Attributes attributes = attributesFor(service, account);
    const auto result = op.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_collection_search(session.collection.get(), schema(), attributes.get(), flags, op.cancellable(),
                                 callback, data);
    });
    if (!result)
        return KeychainBackend::NotAvailable;
    ErrorSlot error;
    items.reset(secret_collection_search_finish(session.collection.get(), result.get(), error.out()));
    if (error)
        return statusFor(error.get(), op);
    return items ? KeychainBackend::Success : KeychainBackend::ItemNotFound;
}

} // namespace

// One asynchronous call that reports back on the backend's private context; the record is
// freed by the callback once the waiting side has abandoned it.
struct AsyncCall {
    GAsyncResult *result = nullptr;
    bool abandoned = false;

    static void onReady(GObject *, GAsyncResult *result, gpointer userData)
    {
        auto *call = static_cast<AsyncCall *>(userData);
        if (call->abandoned) {
            delete call;
            return;
        }
        call->result = G_ASYNC_RESULT(g_object_ref(result));
    }
    // Hands the record over to the callback when it has not reported yet.
    static void release(AsyncCall *call)
    {
        if (call->result) {
            g_object_unref(call->result);
            delete call;
        } else {
            call->abandoned = true;
        }
    }
};

struct SecretServiceBackend::Private {
    GMainContext *context = nullptr;
    std::chrono::milliseconds timeout;
    // The open service and the unique bus name that owned it when it was opened.
    GRef<SecretService> service;
    QByteArray owner;

    // A store that let an operation time out is stalled: calls fail at once, without waiting,
    // until it answers the ping sent to it.
    bool stalled = false;
    AsyncCall *ping = nullptr;
    // What this process read or wrote, to answer reads while the store is stalled.
    QHash<QPair<QString, QString>, KeychainBackend::Item> cache;
    // Parent of the pollers of open prompts: they go with the backend.
    QObject prompts;
    // Batches still running hold a weak reference: they leave a destroyed backend alone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    ~Private()
    {
        if (ping)
            AsyncCall::release(ping);
    }

    int openService(Operation &op, Session &session);
    // Runs one operation; `unanswered` is set when the store did not answer (now or before).
    int run(const std::function<int(Operation &, Session &)> &body, bool *unanswered = nullptr);
    void deliverPending();
    void startPing();
    const KeychainBackend::Item *cachedByReference(const QByteArray &reference) const;
};

void SecretServiceBackend::Private::deliverPending()
{
    g_main_context_push_thread_default(context);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    if (ping && ping->result) {
        g_object_unref(ping->result);
        delete ping;
        ping = nullptr;
        // Any answer, even an error (a daemon that went away), ends the stall.
        stalled = false;
    }
}

void SecretServiceBackend::Private::startPing()
{
    if (ping)
        return;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        stalled = false;
        return;
    }
    ping = new AsyncCall;
    g_main_context_push_thread_default(context);
    g_dbus_connection_call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer",
                           "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &AsyncCall::onReady,
                           ping);
    g_main_context_pop_thread_default(context);
    g_object_unref(bus);
}

const KeychainBackend::Item *SecretServiceBackend::Private::cachedByReference(const QByteArray &reference) const
{
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (it->persistentReference == reference)
            return &it.value();
    }
    return nullptr;
}

static QByteArray currentOwner(SecretService *service)
{
    gchar *owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
    const QByteArray result(owner);
    g_free(owner);
    return result;
}

// The service of an earlier operation while the same daemon still owns its name (a restarted
// daemon knows nothing of the old session), else a newly opened one.
int SecretServiceBackend::Private::openService(Operation &op, Session &session)
{
    if (service) {
        const QByteArray nowOwner = currentOwner(service.get());
        if (!nowOwner.isEmpty() && nowOwner == owner) {
            session.service.reset(SECRET_SERVICE(g_object_ref(service.get())));
            session.reused = true;
            return KeychainBackend::Success;
        }
        service.reset();
    }
    const auto result = op.await([&](GAsyncReadyCallback callback, gpointer data) {
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, op.cancellable(), callback,
                            data);
    });
    if (!result)
        return KeychainBackend::NotAvailable;
    ErrorSlot error;
    session.service.reset(secret_service_open_finish(result.get(), error.out()));
    if (!session.service)
        return KeychainBackend::NotAvailable;
    service.reset(SECRET_SERVICE(g_object_ref(session.service.get())));
    owner = currentOwner(service.get());
    return KeychainBackend::Success;
}

// Runs one operation. A failure to reach the store drops the kept service; when that service
// came from an earlier operation, the operation is tried once more on a new one, within the
// same time limit.
int SecretServiceBackend::Private::run(const std::function<int(Operation &, Session &)> &body, bool *unanswered)
{
    if (stalled) {
        deliverPending();
        if (stalled) {
            if (unanswered)
                *unanswered = true;
            return KeychainBackend::NotAvailable;
        }
    }
    int status = KeychainBackend::NotAvailable;
    bool timedOut = false;
    {
        Operation op(context, timeout);
        for (int attempt = 0;; ++attempt) {
            Session session;
            status = openService(op, session);
            if (status == KeychainBackend::Success)
                status = body(op, session);
            if (status != KeychainBackend::NotAvailable && status != KeychainBackend::IO)
                break;
            service.reset();
            if (!session.reused || attempt > 0 || op.timedOut())
                break;
        }
        timedOut = op.timedOut();
    }
    if (timedOut && status == KeychainBackend::NotAvailable) {
        stalled = true;
        startPing();
        if (unanswered)
            *unanswered = true;
    }
    return status;
}

// Several items handled on the calling thread's event loop (storeEach, copyMatchingEach). The
// calls go out on that loop's main context and report back there, so nothing waits for the
// store, and the items share every step: one look-up of the default collection, the searches
// of all items (and the collection's lock state) at once, one read of all their secrets, and
// for a store the writes of the items whose data differs. The time limit, stall and memory
// rules of one operation apply to the whole batch. A batch keeps itself alive through the
// tickets of its pending calls; answers that arrive after it moved on (a retry, the time-out)
// are only freed.
struct SecretServiceBackend::Batch : std::enable_shared_from_this<Batch> {
    Batch(SecretServiceBackend *owner, QString serviceName, QStringList accountNames, QList<Write> itemWrites,
          std::function<void(QList<Found>)> whenDone)
        : backend(owner)
        , alive(owner->d->alive)
        , storing(!itemWrites.isEmpty())
        , service(std::move(serviceName))
        , accounts(std::move(accountNames))
        , writes(std::move(itemWrites))
        , done(std::move(whenDone))
        , context(g_main_context_ref_thread_default())
        , cancellable(g_cancellable_new())
    {
    }

    ~Batch()
    {
        stopTimers();
        g_main_context_unref(context);
    }

    void start()
    {
        const auto timeout = backend->d->timeout;
        cancelTimer = addTimer(timeout, [](gpointer self) {
            auto *batch = static_cast<Batch *>(self);
            batch->timedOut = true;
            g_cancellable_cancel(batch->cancellable.get());
            return gboolean(G_SOURCE_REMOVE);
        });
        giveUpTimer = addTimer(timeout + kGrace, [](gpointer self) {
            static_cast<Batch *>(self)->giveUp();
            return gboolean(G_SOURCE_REMOVE);
        });
        begin();
    }

private:
    // What a pending call carries back: its batch, the round it belongs to and its item (-1
    // for a call made for all items).
    struct Ticket {
        std::shared_ptr<Batch> batch;
        int round;
        int index;
    };
    using Callback = void (*)(GObject *, GAsyncResult *, gpointer);
    using Step = void (Batch::*)();

    Private *d() const { return backend->d.get(); }
    GDBusProxy *serviceProxy() const { return G_DBUS_PROXY(secretService.get()); }

    // The attributes of the item (service, account), as a floating a{ss}.
    GVariant *attributesOf(const QString &account) const
    {
        const QByteArray serviceText = service.toUtf8();
        const QByteArray accountText = account.toUtf8();
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "service", serviceText.constData());
        g_variant_builder_add(&attributes, "{ss}", "account", accountText.constData());
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", kSchemaName);
        return g_variant_builder_end(&attributes);
    }

    GSource *addTimer(std::chrono::milliseconds delay, GSourceFunc callback)
    {
        GSource *source = g_timeout_source_new(static_cast<guint>(delay.count()));
        g_source_set_callback(source, callback, this, nullptr);
        g_source_attach(source, context);
        return source;
    }

    void stopTimers()
    {
        for (GSource **timer : {&cancelTimer, &giveUpTimer}) {
            if (*timer) {
                g_source_destroy(*timer);
                g_source_unref(*timer);
                *timer = nullptr;
            }
        }
    }

    // Starts one call of the step under way, with a ticket for this round, on the batch's context.
    template <typename Start>
    void call(int index, Callback callback, Start &&start)
    {
        ++pending;
        auto *ticket = new Ticket{shared_from_this(), round, index};
        g_main_context_push_thread_default(context);
        start(callback, ticket);
        g_main_context_pop_thread_default(context);
    }

    void callBus(int index, const char *path, const char *interface, const char *method, GVariant *parameters,
                 const GVariantType *replyType, Callback callback)
    {
        call(index, callback, [&](Callback then, gpointer data) {
            g_dbus_connection_call(g_dbus_proxy_get_connection(serviceProxy()), g_dbus_proxy_get_name(serviceProxy()),
                                   path, interface, method, parameters, replyType,
                                   G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), then, data);
        });
    }

    // The batch of a call that has just reported back, when its answer still counts.
    static Batch *current(const Ticket &ticket)
    {
        Batch *batch = ticket.batch.get();
        if (batch->finished || ticket.round != batch->round)
            return nullptr;
        --batch->pending;
        if (batch->alive.expired()) { // the backend went away: nothing more is asked of it
            batch->giveUp();
            return nullptr;
        }
        return batch;
    }

    // Goes on with `next` once every call of the step under way has answered.
    void stepDone(Step next)
    {
        if (pending == 0)
            (this->*next)();
    }

    bool open(int i) const { return !settled[size_t(i)]; }

    void settle(int i, int status, Item item = {})
    {
        answers[i] = Found{status, std::move(item)};
        settled[size_t(i)] = true;
    }

    void settleOpen(int status)
    {
        for (int i = 0; i < int(answers.size()); ++i) {
            if (open(i))
                settle(i, status);
        }
    }

    // A new round: every item unanswered, the service of an earlier operation when it is
    // still the daemon's.
    void begin()
    {
        answers = QList<Found>(accounts.size());
        settled.assign(size_t(accounts.size()), false);
        paths.assign(size_t(accounts.size()), {});
        writesOpen.assign(size_t(accounts.size()), 0);
        secrets.clear();
        collectionPath.clear();
        locked = false;
        pending = 0;
        secretService.reset();
        bool stalled = false;
        {
            const std::lock_guard context(backend->m_contextMutex);
            const std::lock_guard lock(backend->m_mutex);
            if (d()->stalled)
                d()->deliverPending();
            stalled = d()->stalled;
            if (!stalled && d()->service) {
                const QByteArray nowOwner = currentOwner(d()->service.get());
                if (!nowOwner.isEmpty() && nowOwner == d()->owner) {
                    secretService.reset(SECRET_SERVICE(g_object_ref(d()->service.get())));
                    reused = true;
                }
            }
        }
        if (stalled) {
            // A stalled store is not asked: the batch answers on the next turn of the loop.
            unanswered = true;
            settleOpen(NotAvailable);
            auto *self = new std::shared_ptr<Batch>(shared_from_this());
            GSource *idle = g_idle_source_new();
            g_source_set_callback(
                idle,
                [](gpointer data) {
                    (*static_cast<std::shared_ptr<Batch> *>(data))->finish();
                    return gboolean(G_SOURCE_REMOVE);
                },
                self, [](gpointer data) { delete static_cast<std::shared_ptr<Batch> *>(data); });
            g_source_attach(idle, context);
            g_source_unref(idle);
            return;
        }
        if (secretService) {
            readAlias();
            return;
        }
        call(-1, &Batch::serviceOpened, [&](Callback callback, gpointer data) {
            secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable.get(), callback,
                                data);
        });
    }

    static void serviceOpened(GObject *, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
        GError *error = nullptr;
        GRef<SecretService> opened(secret_service_open_finish(result, &error));
        g_clear_error(&error);
        Batch *batch = current(*ticket);
        if (!batch)
            return;
        if (!opened) {
            batch->settleOpen(NotAvailable);
            batch->complete();
            return;
        }
        {
            const std::lock_guard lock(batch->backend->m_mutex);
            batch->d()->service.reset(SECRET_SERVICE(g_object_ref(opened.get())));
            batch->d()->owner = currentOwner(opened.get());
        }
        batch->secretService = std::move(opened);
        batch->readAlias();
    }

    void readAlias()
    {
        call(-1, &Batch::aliasRead, [&](Callback callback, gpointer data) {
            secret_service_read_alias_dbus_path(secretService.get(), SECRET_COLLECTION_DEFAULT, cancellable.get(),
                                                callback, data);
        });
    }

    // No default collection is NotAvailable, as for one operation.
    static void aliasRead(GObject *source, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
        ErrorSlot error;
        gchar *path = secret_service_read_alias_dbus_path_finish(SECRET_SERVICE(source), result, error.out());
        const QByteArray collection(path);
        g_free(path);
        Batch *batch = current(*ticket);
        if (!batch)
            return;
        if (collection.isEmpty() || collection == "/") {
            batch->settleOpen(error ? statusFor(error.get(), batch->timedOut) : int(NotAvailable));
            batch->complete();
            return;
        }
        batch->collectionPath = collection;
        batch->search();
    }

    // The collection's lock state and the items of every account, asked at once.
    void search()
    {
        callBus(-1, collectionPath.constData(), "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
                &Batch::lockStateRead);
        for (int i = 0; i < int(accounts.size()); ++i) {
            callBus(i, collectionPath.constData(), "org.freedesktop.Secret.Collection", "SearchItems",
                    g_variant_new("(@a{ss})", attributesOf(accounts[i])), G_VARIANT_TYPE("(ao)"), &Batch::searched);
        }
    }

    static void lockStateRead(GObject *source, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
        ErrorSlot error;
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        bool isLocked = false;
        if (reply) {
            GVariant *value = nullptr;
            g_variant_get(reply, "(v)", &value);
            isLocked = !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        Batch *batch = current(*ticket);
        if (!batch)
            return;
        if (!reply)
            batch->settleOpen(statusFor(error.get(), batch->timedOut));
        // A locked collection (or one whose state cannot be told) needs a prompt, which only
        // prepareDefaultCollection() asks for.
        batch->locked = isLocked;
        batch->stepDone(&Batch::readSecrets);
    }

    static void searched(GObject *source, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
        ErrorSlot error;
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        std::vector<QByteArray> found;
        if (reply) {
            GVariantIter *iter = nullptr;
            const gchar *path = nullptr;
            g_variant_get(reply, "(ao)", &iter);
            while (g_variant_iter_next(iter, "&o", &path))
                found.emplace_back(path);
            g_variant_iter_free(iter);
            g_variant_unref(reply);
        }
        Batch *batch = current(*ticket);
        if (!batch)
            return;
        const int i = ticket->index;
        if (!reply && batch->open(i))
            batch->settle(i, statusFor(error.get(), batch->timedOut));
        // A lookup takes the first item found; a store handles every one.
        if (!batch->storing && found.size() > 1)
            found.resize(1);
        batch->paths[size_t(i)] = std::move(found);
        batch->stepDone(&Batch::readSecrets);
    }

    // The secrets of every item found, in one call. An item whose secret is not handed out
    // (locked, or in a collection unlocked with the wrong password) cannot be read, and a
    // store does not write it either.
    void readSecrets()
    {
        if (locked)
            settleOpen(InteractionNotAllowed);
        std::vector<const gchar *> all;
        for (int i = 0; i < int(accounts.size()); ++i) {
            if (!open(i))
                continue;
            if (paths[size_t(i)].empty() && !storing)
                settle(i, ItemNotFound);
            for (const QByteArray &path : paths[size_t(i)])
                all.push_back(path.constData());
        }
        if (all.empty()) {
            secretsRead();
            return;
        }
        all.push_back(nullptr);
        call(-1, &Batch::secretsArrived, [&](Callback callback, gpointer data) {
            secret_service_get_secrets_for_dbus_paths(secretService.get(), all.data(), cancellable.get(), callback, data);
        });
    }

    static void secretsArrived(GObject *source, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
        ErrorSlot error;
        GHashTable *values = secret_service_get_secrets_for_dbus_paths_finish(SECRET_SERVICE(source), result, error.out());
        std::map<QByteArray, QByteArray> read;
        if (values) {
            GHashTableIter iter;
            gpointer path = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&iter, values);
            while (g_hash_table_iter_next(&iter, &path, &value))
                read.emplace(QByteArray(static_cast<const char *>(path)), bytesOf(static_cast<SecretValue *>(value)));
            g_hash_table_unref(values);
        }
        Batch *batch = current(*ticket);
        if (!batch)
            return;
        if (!values)
            batch->settleOpen(statusFor(error.get(), batch->timedOut));
        batch->secrets = std::move(read);
        batch->secretsRead();
    }

    void secretsRead()
    {
        for (int i = 0; i < int(accounts.size()); ++i) {
            if (!open(i))
                continue;
            const auto &found = paths[size_t(i)];
            const bool readable = std::all_of(found.cbegin(), found.cend(),
                                              [this](const QByteArray &path) { return secrets.count(path) > 0; });
            if (!readable) {
                settle(i, InteractionNotAllowed);
                continue;
            }
            if (!storing) {
                settle(i, Success, Item{found.front(), secrets[found.front()]});
                continue;
            }
            write(i);
        }
        if (pending == 0)
            complete();
    }

    // Stores item `i`: a missing item is created; of the items found only those whose data
    // differs are written.
    void write(int i)
    {
        const Write &item = writes[i];
        const auto &found = paths[size_t(i)];
        const Value value = valueFor(item.data);
        GVariant *secret = secret_service_encode_dbus_secret(secretService.get(), value.get());
        if (!secret) {
            settle(i, IO);
            return;
        }
        g_variant_ref_sink(secret);
        if (found.empty()) {
            const QByteArray label = (service + QStringLiteral(": ") + item.account).toUtf8();
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                                  g_variant_new_string(label.constData()));
            g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                                  attributesOf(item.account));
            callBus(i, collectionPath.constData(), "org.freedesktop.Secret.Collection", "CreateItem",
                    g_variant_new("(a{sv}@(oayays)b)", &properties, secret, FALSE), G_VARIANT_TYPE("(oo)"),
                    &Batch::created);
        } else {
            answers[i] = Found{Success, {found.front(), item.data}};
            for (const QByteArray &path : found) {
                if (secrets[path] == item.data)
                    continue;
                ++writesOpen[size_t(i)];
                callBus(i, path.constData(), "org.freedesktop.Secret.Item", "SetSecret",
                        g_variant_new("(@(oayays))", secret), nullptr, &Batch::secretSet);
            }
            if (writesOpen[size_t(i)] == 0)
                settled[size_t(i)] = true;
        }
        g_variant_unref(secret);
    }

    static void created(GObject *source, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
        ErrorSlot error;
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        QByteArray path;
        if (reply) {
            const gchar *item = nullptr;
            const gchar *prompt = nullptr;
            g_variant_get(reply, "(&o&o)", &item, &prompt);
            path = item;
            g_variant_unref(reply);
        }
        Batch *batch = current(*ticket);
        if (!batch)
            return;
        const int i = ticket->index;
        if (!reply)
            batch->settle(i, statusFor(error.get(), batch->timedOut));
        else if (path.isEmpty() || path == "/") // it asks for a prompt: the collection was locked meanwhile
            batch->settle(i, InteractionNotAllowed);
        else
            batch->settle(i, Success, Item{path, batch->writes[i].data});
        batch->stepDone(&Batch::complete);
    }

    static void secretSet(GObject *source, GAsyncResult *result, gpointer data)
    {
        const std::unique_ptr<Ticket> ticket(static_cast<Ticket *>(data));
        ErrorSlot error;
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        if (reply)
            g_variant_unref(reply);
        Batch *batch = current(*ticket);
        if (!batch)
            return;
        const int i = ticket->index;
        if (!reply && batch->answers[i].status == Success)
            batch->answers[i].status = statusFor(error.get(), batch->timedOut);
        if (--batch->writesOpen[size_t(i)] == 0)
            batch->settled[size_t(i)] = true;
        batch->stepDone(&Batch::complete);
    }

    // Every item answered. A failure to reach the store on the service of an earlier operation
    // (a daemon that went away) is tried once more on a new one, within the same time limit.
    void complete()
    {
        const bool unreachable = std::any_of(answers.cbegin(), answers.cend(), [](const Found &found) {
            return found.status == NotAvailable || found.status == IO;
        });
        if (unreachable && reused && !retried && !timedOut) {
            {
                const std::lock_guard lock(backend->m_mutex);
                if (d()->service.get() == secretService.get())
                    d()->service.reset();
            }
            retried = true;
            reused = false;
            ++round;
            begin();
            return;
        }
        finish();
    }

    // The time limit and its grace have passed with calls still pending: they count as unanswered.
    void giveUp()
    {
        if (finished)
            return;
        timedOut = true;
        settleOpen(NotAvailable);
        ++round;
        finish();
    }

    // Notes the outcome as one operation would (a store that let the batch time out is stalled;
    // what was read or written is remembered), then answers.
    void finish()
    {
        finished = true;
        stopTimers();
        if (!alive.expired()) {
            const std::lock_guard context(backend->m_contextMutex);
            const std::lock_guard lock(backend->m_mutex);
            const bool late = timedOut && std::any_of(answers.cbegin(), answers.cend(), [](const Found &found) {
                return found.status == NotAvailable;
            });
            if (late) {
                d()->stalled = true;
                d()->startPing();
            }
            for (int i = 0; i < int(answers.size()); ++i) {
                const QPair<QString, QString> key{service, accounts[i]};
                Found &answer = answers[i];
                if (answer.status == Success) {
                    d()->cache.insert(key, answer.item);
                } else if (storing || answer.status == ItemNotFound) {
                    d()->cache.remove(key);
                } else if ((late || unanswered) && answer.status == NotAvailable) {
                    // A stalled store: what this process already read or wrote still holds.
                    const auto it = d()->cache.constFind(key);
                    if (it != d()->cache.constEnd())
                        answer = Found{Success, *it};
                }
            }
        }
        const auto whenDone = std::move(done);
        whenDone(answers);
    }

    SecretServiceBackend *backend;
    std::weak_ptr<void> alive;
    bool storing;
    QString service;
    QStringList accounts;
    QList<Write> writes;
    std::function<void(QList<Found>)> done;
    GMainContext *context;
    GRef<GCancellable> cancellable;
    GSource *cancelTimer = nullptr;
    GSource *giveUpTimer = nullptr;
    GRef<SecretService> secretService;
    QByteArray collectionPath;
    bool locked = false;
    std::vector<std::vector<QByteArray>> paths; // the items found for each account
    std::map<QByteArray, QByteArray> secrets;  // their data, by path
    QList<Found> answers;
    std::vector<bool> settled;  // items whose answer is final for this round
    std::vector<int> writesOpen; // writes of each item not answered yet
    int pending = 0;            // calls of the step under way not answered yet
    int round = 0;
    bool reused = false;
    bool retried = false;
    bool timedOut = false;
    bool unanswered = false; // the store was stalled when the batch began
    bool finished = false;
};

void SecretServiceBackend::storeEach(const QString &service, const QList<Write> &writes, std::function<void(QList<int>)> done)
{
    if (writes.isEmpty()) {
        KeychainBackend::storeEach(service, writes, std::move(done));
        return;
    }
    QStringList accounts;
    for (const Write &write : writes)
        accounts.append(write.account);
    auto batch = std::make_shared<Batch>(this, service, accounts, writes, [done = std::move(done)](const QList<Found> &answers) {
        QList<int> statuses;
        for (const Found &answer : answers)
            statuses.append(answer.status);
        done(statuses);
    });
    batch->start();
}

void SecretServiceBackend::copyMatchingEach(const QString &service, const QStringList &accounts,
                                            std::function<void(QList<Found>)> done)
{
    if (accounts.isEmpty()) {
        KeychainBackend::copyMatchingEach(service, accounts, std::move(done));
        return;
    }
    auto batch = std::make_shared<Batch>(this, service, accounts, QList<Write>(), std::move(done));
    batch->start();
}

SecretServiceBackend::SecretServiceBackend(std::chrono::milliseconds timeout)
    : d(std::make_unique<Private>())
{
    d->context = g_main_context_new();
    d->timeout = timeout;
}

SecretServiceBackend::~SecretServiceBackend()
{
    d->service.reset();
    g_main_context_unref(d->context);
}

const char *SecretServiceBackend::schemaName()
{
    return kSchemaName;
}

int SecretServiceBackend::copyMatching(const QString &service, const QString &account, Item *item)
{
    // A batch of one, run on the private context and waited for there.
    const std::lock_guard context(m_contextMutex);
    std::optional<Found> answer;
    g_main_context_push_thread_default(d->context);
    std::make_shared<Batch>(this, service, QStringList{account}, QList<Write>(), [&answer](const QList<Found> &found) {
        answer = found.value(0);
    })->start();
    while (!answer)
        g_main_context_iteration(d->context, TRUE);
    g_main_context_pop_thread_default(d->context);
    if (answer->status == Success && item)
        *item = answer->item;
    return answer->status;
}

int SecretServiceBackend::add(const QString &service, const QString &account, const QByteArray &data,
                              QByteArray *persistentReference)
{
    const std::lock_guard context(m_contextMutex);
    const std::lock_guard lock(m_mutex);
    const QPair<QString, QString> key{service, account};
    QByteArray reference;
    bool unanswered = false;
    const int status = d->run([&](Operation &op, Session &session) {
        if (const int status = openDefaultCollection(op, session); status != Success)
            return status;
        ItemList existing;
        const int lookup = findItems(op, session, service, account, SECRET_SEARCH_NONE, existing);
        if (lookup == Success)
            return int(DuplicateItem);
        if (lookup != ItemNotFound)
            return lookup;

        const Attributes attributes = attributesFor(service, account);
        const QByteArray label = (service + QStringLiteral(": ") + account).toUtf8();
        const Value value = valueFor(data);
        const auto result = op.await([&](GAsyncReadyCallback callback, gpointer userData) {
            secret_item_create(session.collection.get(), schema(), attributes.get(), label.constData(), value.get(),
                               SECRET_ITEM_CREATE_NONE, op.cancellable(), callback, userData);
        });
        if (!result)
            return int(NotAvailable);
        ErrorSlot error;
        const GRef<SecretItem> created(secret_item_create_finish(result.get(), error.out()));
        if (!created)
            return error ? statusFor(error.get(), op) : int(IO);
        reference = objectPath(created.get());
        return int(Success);
    }, &unanswered);
    if (status == Success) {
        d->cache.insert(key, Item{reference, data});
        if (persistentReference)
            *persistentReference = reference;
    } else if (unanswered) {
        // The store may still carry the write out: what it holds is not known.
        d->cache.remove(key);
    }
    return status;
}

// The items (service, account), all of which hand out their secrets: a store that cannot be
// read is not written either.
static int findReadableItems(Operation &op, Session &session, const QString &service, const QString &account,
                             ItemList &items)
{
    if (const int status = openDefaultCollection(op, session); status != KeychainBackend::Success)
        return status;
    if (const int status = findItems(op, session, service, account,
                                     SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), items);
        status != KeychainBackend::Success)
        return status;
    for (GList *node = items.get(); node; node = node->next) {
        if (const int status = readSecret(static_cast<SecretItem *>(node->data), nullptr);
            status != KeychainBackend::Success)
            return status;
    }
    return KeychainBackend::Success;
}

int SecretServiceBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    const std::lock_guard context(m_contextMutex);
    const std::lock_guard lock(m_mutex);
    const QPair<QString, QString> key{service, account};
    bool unanswered = false;
    const int status = d->run([&](Operation &op, Session &session) {
        ItemList items;
        if (const int status = findReadableItems(op, session, service, account, items); status != Success)
            return status;
        const Value value = valueFor(data);
        for (GList *node = items.get(); node; node = node->next) {
            auto *item = static_cast<SecretItem *>(node->data);
            // An item that already holds the data is not written again.
            QByteArray current;
            readSecret(item, &current);
            if (current == data)
                continue;
            const auto result = op.await([&](GAsyncReadyCallback callback, gpointer userData) {
                secret_item_set_secret(item, value.get(), op.cancellable(), callback, userData);
            });
            if (!result)
                return int(NotAvailable);
            ErrorSlot error;
            if (!secret_item_set_secret_finish(item, result.get(), error.out()))
                return error ? statusFor(error.get(), op) : int(IO);
        }
        return int(Success);
    }, &unanswered);
    if (status == Success && d->cache.contains(key))
        d->cache[key].data = data;
    else if (status != Success)
        d->cache.remove(key);
    return status;
}

int SecretServiceBackend::remove(const QString &service, const QString &account)
{
    const std::lock_guard context(m_contextMutex);
    const std::lock_guard lock(m_mutex);
    const QPair<QString, QString> key{service, account};
    const int status = d->run([&](Operation &op, Session &session) {
        ItemList items;
        if (const int status = findReadableItems(op, session, service, account, items); status != Success)
            return status;
        for (GList *node = items.get(); node; node = node->next) {
            auto *item = static_cast<SecretItem *>(node->data);
            const auto result = op.await([&](GAsyncReadyCallback callback, gpointer userData) {
                secret_item_delete(item, op.cancellable(), callback, userData);
            });
            if (!result)
                return int(NotAvailable);
            ErrorSlot error;
            if (!secret_item_delete_finish(item, result.get(), error.out()))
                return error ? statusFor(error.get(), op) : int(IO);
        }
        return int(Success);
    });
    // Whether removed, absent or not known any more, the item is no longer answered from memory.
    d->cache.remove(key);
    return status;
}

int SecretServiceBackend::copyData(const QByteArray &persistentReference, QByteArray *data)
{
    if (persistentReference.contains('\0') || !g_variant_is_object_path(persistentReference.constData()))
        return Param;
    const std::lock_guard context(m_contextMutex);
    const std::lock_guard lock(m_mutex);
    bool unanswered = false;
    const int status = d->run([&](Operation &op, Session &session) {
        const auto result = op.await([&](GAsyncReadyCallback callback, gpointer userData) {
            secret_item_new_for_dbus_path(session.service.get(), persistentReference.constData(),
                                          SECRET_ITEM_LOAD_SECRET, op.cancellable(), callback, userData);
        });
        if (!result)
            return int(NotAvailable);
        ErrorSlot error;
        const GRef<SecretItem> item(secret_item_new_for_dbus_path_finish(result.get(), error.out()));
        if (!item)
            return error ? statusFor(error.get(), op) : int(IO);
        gchar *itemSchema = secret_item_get_schema_name(item.get());
        const bool ours = itemSchema && qstrcmp(itemSchema, kSchemaName) == 0;
        g_free(itemSchema);
        if (!ours)
            return int(ItemNotFound);
        return readSecret(item.get(), data);
    }, &unanswered);
    if (status != Success && unanswered) {
        if (const Item *cached = d->cachedByReference(persistentReference)) {
            if (data)
                *data = cached->data;
            return Success;
        }
    }
    return status;
}

void SecretServiceBackend::prepareDefaultCollection(std::function<void(int)> done)
{
    auto answer = [&done](int status) { QTimer::singleShot(0, [done = std::move(done), status] { done(status); }); };
    const std::lock_guard context(m_contextMutex);
    const std::lock_guard lock(m_mutex);
    GRef<SecretService> service;
    GRef<SecretCollection> collection;
    bool missing = false;
    bool unanswered = false;
    const int status = d->run([&](Operation &op, Session &session) {
        const int status = openDefaultCollection(op, session);
        missing = session.missing;
        if (session.service)
            service.reset(SECRET_SERVICE(g_object_ref(session.service.get())));
        if (session.collection)
            collection.reset(SECRET_COLLECTION(g_object_ref(session.collection.get())));
        return status;
    }, &unanswered);
    const bool unlock = status == InteractionNotAllowed && collection;
    const bool create = status == NotAvailable && missing && !unanswered && service;
    if (!unlock && !create) {
        answer(status);
        return;
    }

    // The prompt may stay open as long as the user likes: the call runs on the private
    // context, which a poller on this thread's event loop drives until it reports back.
    auto *call = new AsyncCall;
    GRef<GCancellable> cancellable(g_cancellable_new());
    g_main_context_push_thread_default(d->context);
    if (unlock) {
        GList *objects = g_list_append(nullptr, collection.get());
        secret_service_unlock(service.get(), objects, cancellable.get(), &AsyncCall::onReady, call);
        g_list_free(objects);
    } else {
        secret_collection_create(service.get(), "Login", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE,
                                 cancellable.get(), &AsyncCall::onReady, call);
    }
    g_main_context_pop_thread_default(d->context);

    auto *poller = new QTimer(&d->prompts);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto finished = std::make_shared<bool>(false);
    QObject::connect(poller, &QTimer::destroyed, [call, finished] {
        if (!*finished)
            AsyncCall::release(call);
    });
    QObject::connect(poller, &QTimer::timeout, poller,
                     [this, poller, call, clock, finished, unlock, service = std::shared_ptr<SecretService>(
                          SECRET_SERVICE(g_object_ref(service.get())), GObjectUnref()),
                      cancellable = std::shared_ptr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable.get())),
                                                                  GObjectUnref()),
                      done = std::move(done)]() {
        {
            const std::lock_guard context(m_contextMutex);
            const std::lock_guard lock(m_mutex);
            d->deliverPending();
        }
        if (!call->result) {
            if (clock->elapsed() > std::chrono::milliseconds(kPromptLimit).count())
                g_cancellable_cancel(cancellable.get());
            return;
        }
        int status = Success;
        GError *error = nullptr;
        if (unlock) {
            // A refused prompt unlocks nothing and reports no error.
            const int count = secret_service_unlock_finish(service.get(), call->result, nullptr, &error);
            status = count > 0 && !error ? int(Success) : int(InteractionNotAllowed);
        } else {
            SecretCollection *created = secret_collection_create_finish(call->result, &error);
            status = created ? int(Success) : int(NotAvailable);
            if (created)
                g_object_unref(created);
        }
        g_clear_error(&error);
        *finished = true;
        AsyncCall::release(call);
        poller->deleteLater();
        done(status);
    });
    poller->start(kPollMilliseconds);
}
