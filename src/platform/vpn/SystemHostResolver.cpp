#include "platform/vpn/SystemHostResolver.h"

#include <gio/gio.h>

#include <QPointer>
#include <QTimer>

namespace {
// One look-up in flight: owned by GLib's callback, which always runs (a cancelled look-up
// still completes, with G_IO_ERROR_CANCELLED).
struct Lookup {
    QPointer<QObject> context;
    HostResolver::Callback done;
    GCancellable *cancellable = g_cancellable_new();
    QTimer *timer = nullptr;
    QMetaObject::Connection contextGone;
    bool timedOut = false;
    int timeoutMs = 0;

    ~Lookup()
    {
        QObject::disconnect(contextGone);
        delete timer;
        g_object_unref(cancellable);
    }
};

// GLib says "Error resolving “NAME”: REASON"; the caller names the host itself.
QString reason(const QString &message)
{
    const qsizetype separator = message.indexOf(QStringLiteral("”: "));
    return separator >= 0 ? message.mid(separator + 3) : message;
}

void resolved(GObject *source, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<Lookup> lookup(static_cast<Lookup *>(data));
    GError *error = nullptr;
    GList *addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, &error);
    HostResolver::Answer answer;
    for (GList *entry = addresses; entry; entry = entry->next) {
        gchar *text = g_inet_address_to_string(G_INET_ADDRESS(entry->data));
        answer.addresses.append(QHostAddress(QString::fromUtf8(text)));
        g_free(text);
    }
    g_resolver_free_addresses(addresses);
    if (answer.addresses.isEmpty()) {
        if (lookup->timedOut)
            answer.error = QStringLiteral("no answer within %1 seconds").arg(lookup->timeoutMs / 1000);
        else
            answer.error = error ? reason(QString::fromUtf8(error->message)) : QStringLiteral("no address found");
    }
    g_clear_error(&error);
    if (lookup->context)
        lookup->done(answer);
}
} // namespace

SystemHostResolver::SystemHostResolver(QObject *parent) : HostResolver(parent)
{
}

void SystemHostResolver::lookUp(const QString &name, QObject *context, Callback done)
{
    // GLib's resolver asks getaddrinfo afresh each time (Qt's keeps answers for a minute,
    // which would hide a name that stopped resolving) and answers on the main loop.
    auto *lookup = new Lookup;
    lookup->context = context;
    lookup->done = std::move(done);
    lookup->timeoutMs = m_timeoutMs;
    GCancellable *cancellable = lookup->cancellable;
    lookup->contextGone = QObject::connect(context, &QObject::destroyed, [cancellable] { g_cancellable_cancel(cancellable); });
    lookup->timer = new QTimer;
    lookup->timer->setSingleShot(true);
    QObject::connect(lookup->timer, &QTimer::timeout, [lookup] {
        lookup->timedOut = true;
        g_cancellable_cancel(lookup->cancellable);
    });
    lookup->timer->start(m_timeoutMs);
    GResolver *resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(resolver, name.toUtf8().constData(), cancellable, resolved, lookup);
    g_object_unref(resolver);
}
