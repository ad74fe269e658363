/*
 * Keeps keychain items in a map keyed by (service, account), each with a generated persistent
 * reference. Each call first checks the failure fields, where a set failWith wins over the
 * per-call field. Each write first runs beforeWrite with a running count, so a test can act
 * between writes. prepareDefaultCollection answers on a zero-delay timer and can clear failWith.
 */
#include "support/FakeKeychainBackend.h"

#include <QTimer>

namespace {
// Picks the status to answer: failWith when it is set, otherwise the per-call field; e.g.
// failWith=Success and failAddWith=X gives X.
int failure(int all, int call)
{
    return all != KeychainBackend::Success ? all : call;
}
} // namespace

int FakeKeychainBackend::copyMatching(const QString &service, const QString &account, Item *item)
{
    if (const int status = failure(failWith, failCopyMatchingWith); status != Success)
        return status;
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return ItemNotFound;
    if (item)
        *item = Item{it->reference, it->data};
    return Success;
}

int FakeKeychainBackend::add(const QString &service, const QString &account, const QByteArray &data,
                             QByteArray *persistentReference)
{
    // The count advances even when the write then fails, so beforeWrite sees every attempt.
    if (beforeWrite)
        beforeWrite(m_writes++);
    if (const int status = failure(failWith, failAddWith); status != Success)
        return status;
    // An existing pair is never overwritten: add answers DuplicateItem and keeps the old data and
    // reference.
    if (m_items.contains({service, account}))
        return DuplicateItem;
    // References run "/fake/item/1", "/fake/item/2" and so on in add order; putItem does not
    // advance m_next.
    const QByteArray reference = "/fake/item/" + QByteArray::number(m_next++);
    m_items.insert({service, account}, Stored{reference, data});
    ++adds;
    if (persistentReference)
        *persistentReference = reference;
    return Success;
}

int FakeKeychainBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    if (beforeWrite)
        beforeWrite(m_writes++);
    if (const int status = failure(failWith, failUpdateWith); status != Success)
        return status;
    const auto it = m_items.find({service, account});
    if (it == m_items.end())
        return ItemNotFound;
    it->data = data;
    ++updates;
    return Success;
}

int FakeKeychainBackend::remove(const QString &service, const QString &account)
{
    if (beforeWrite)
        beforeWrite(m_writes++);
    if (const int status = failure(failWith, failRemoveWith); status != Success)
        return status;
    if (m_items.remove({service, account}) == 0)
        return ItemNotFound;
    ++removes;
    return Success;
}

void FakeKeychainBackend::putItem(const QString &service, const QString &account, const QByteArray &reference,
                                  const QByteArray &data)
{
    // Skips the failure fields, counters and duplicate check, replacing any item stored under the
    // same pair.
    m_items.insert({service, account}, Stored{reference, data});
}

int FakeKeychainBackend::copyData(const QByteArray &persistentReference, QByteArray *data)
{
    // Only failWith applies here, because copyData has no per-call field; the search is a linear
    // scan by reference.
    if (failWith != Success)
        return failWith;
    for (const auto &stored : std::as_const(m_items)) {
        if (stored.reference == persistentReference) {
            if (data)
                *data = stored.data;
            return Success;
        }
    }
    return ItemNotFound;
}

FakeKeychainBackend *FakeKeychainBackend::install()
{
    auto backend = std::make_unique<FakeKeychainBackend>();
    FakeKeychainBackend *installed = backend.get();
    KeychainBackend::install(std::move(backend));
    return installed;
}

void FakeKeychainBackend::prepareDefaultCollection(std::function<void(int)> done)
{
    ++prepares;
    // The status is read now, and a success clears failWith at once, before done runs.
    const int status = prepareResult;
    if (status == Success)
        failWith = Success;
    QTimer::singleShot(0, [done = std::move(done), status] { done(status); });
}
