/*
 * Installs the fake as the shared resolver, answers look-ups from its table and edits that table.
 */
#include "support/FakeHostResolver.h"

#include <QPointer>

FakeHostResolver *FakeHostResolver::install()
{
    auto resolver = std::make_unique<FakeHostResolver>();
    FakeHostResolver *raw = resolver.get();
    HostResolver::installShared(std::move(resolver));
    return raw;
}

void FakeHostResolver::lookUp(const QString &name, QObject *context, Callback done)
{
    lookups.append(name);
    Answer answer;
    // A name missing from the table falls back to otherNames; when that is empty too, the answer
    // carries an error instead.
    for (const QString &address : table.value(name, otherNames))
        answer.addresses.append(QHostAddress(address));
    if (answer.addresses.isEmpty())
        answer.error = QStringLiteral("Host %1 not found").arg(name);
    // Queued, so done runs on context's thread only after lookUp has returned.
    QMetaObject::invokeMethod(context, [answer, done = std::move(done)] { done(answer); }, Qt::QueuedConnection);
}

void FakeHostResolver::setAddresses(const QString &name, const QStringList &addresses)
{
    if (addresses.isEmpty())
        table.remove(name);
    else
        table.insert(name, addresses);
}
