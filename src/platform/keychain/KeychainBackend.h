#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The seam over the user's secure credential store. Items are generic passwords
// identified by (service, account); each has opaque data and a persistent reference
// that names it across launches. Every call is bounded in time and answers with a keychain
// status (0 on success); all are synchronous except the two that handle several items at
// once (storeEach, copyMatchingEach), which answer later on the event loop.
class KeychainBackend
{
public:
    // Status codes, numbered like the familiar keychain result codes.
    enum Status : int {
        Success = 0,
        ItemNotFound = -25300,        // no such item
        DuplicateItem = -25299,       // an add found the item already there
        NotAvailable = -25291,        // no secret store reachable (no bus, no daemon)
        InteractionNotAllowed = -25308, // the collection is locked and cannot be unlocked without a prompt
        AuthFailed = -25293,          // the store refused the request
        Param = -50,                  // bad argument (e.g. a malformed reference)
        IO = -36,                     // the store answered with an unexpected failure or timed out
    };

    struct Item {
        QByteArray persistentReference;
        QByteArray data;
    };
    // One item to store: its account and its data.
    struct Write {
        QString account;
        QByteArray data;
    };
    // The answer of a lookup: its status and, on Success, the item.
    struct Found {
        int status = ItemNotFound;
        Item item;
    };

    virtual ~KeychainBackend() = default;

    // Finds the item (service, account). On Success fills `item`: its reference and its data
    // (possibly empty). A backend that finds the item but cannot read its data answers
    // InteractionNotAllowed, never Success.
    virtual int copyMatching(const QString &service, const QString &account, Item *item) = 0;
    // Adds a new item. On Success fills `persistentReference` (may be null).
    virtual int add(const QString &service, const QString &account, const QByteArray &data,
                    QByteArray *persistentReference) = 0;
    // Replaces the data of the existing item (service, account); ItemNotFound when absent.
    virtual int update(const QString &service, const QString &account, const QByteArray &data) = 0;
    // Deletes the item (service, account); ItemNotFound when absent.
    virtual int remove(const QString &service, const QString &account) = 0;
    // Reads the data of the item named by a persistent reference.
    virtual int copyData(const QByteArray &persistentReference, QByteArray *data) = 0;

    // Stores each item (service, write.account) as update() and, when it is missing, add()
    // would: the data of an existing item is replaced, a missing item added. The items are
    // handled in the order given and each has its own status; a failure of one does not stop
    // the others. `done` runs once, on the calling thread's event loop after this call has
    // returned, with one status per item in the same order. The default makes the calls one
    // after the other and answers on the next turn of the loop; a backend that can do better
    // sends them together and does not wait.
    virtual void storeEach(const QString &service, const QList<Write> &writes, std::function<void(QList<int>)> done);
    // Looks up each account of `service` as copyMatching() does; `done` runs once, on the
    // calling thread's event loop after this call has returned, with one answer per account in
    // the same order. The default, like storeEach's, makes the calls one after the other.
    virtual void copyMatchingEach(const QString &service, const QStringList &accounts,
                                  std::function<void(QList<Found>)> done);

    // Makes the default collection usable: a locked one is unlocked and a missing one created
    // through the store's own prompt (the desktop asks the user for the keyring password).
    // `done` runs once, on the calling thread's event loop after this call has returned, with
    // Success when the collection can now be used; a refused prompt leaves it as it was and
    // answers InteractionNotAllowed (locked) or NotAvailable (missing). Where no prompt can be
    // shown, or the store does not answer, it fails at once. The default has nothing to prepare.
    virtual void prepareDefaultCollection(std::function<void(int status)> done);

    // Human-readable text for a status, as printed in diagnostics.
    static QString statusMessage(int status);

    // The process's backend: the Secret Service (the keychain module's, loaded on first use)
    // unless a test installed another.
    static KeychainBackend &system();
    // Replaces the process's backend (tests install an in-memory fake); null restores the default.
    static void install(std::unique_ptr<KeychainBackend> backend);
    // Makes `factory` the maker of the default backend; the keychain module calls this as it loads.
    static void provideDefault(std::function<std::unique_ptr<KeychainBackend>()> factory);
};
