#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <chrono>
#include <memory>
#include <mutex>

// The keychain over the freedesktop Secret Service (gnome-keyring, KWallet, ...), through libsecret.
//
// Each (service, account) pair is one item of the default collection, carrying the attributes
// "service" and "account" under the schema "io.korvane.linux.GenericPassword"; its secret is the
// data. The persistent reference of an item is its D-Bus object path as bytes, which names the
// item across launches and is kept when the item's data is rewritten. An item that already holds
// the data it is given is not written again.
//
// Only prepareDefaultCollection() prompts the user, and it does not wait for the answer. No call
// waits without bound: every synchronous operation runs the library's asynchronous calls on a
// private main context, the batches (storeEach, copyMatchingEach) on the caller's, and each is
// cancelled once `timeout` has passed. A store that let an operation time out
// (a hung daemon) is not waited on again: until it answers a ping, calls fail at once with
// NotAvailable, and reads of items this process already read or wrote are answered from memory
// (writes are never answered from memory). Without a reachable service, or without a default
// collection, calls answer NotAvailable; a locked collection (or one whose secrets cannot be
// read) answers InteractionNotAllowed. Nothing is ever written anywhere but the Secret Service.
class SecretServiceBackend final : public KeychainBackend
{
public:
    explicit SecretServiceBackend(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));
    ~SecretServiceBackend() override;

    int copyMatching(const QString &service, const QString &account, Item *item) override;
    int add(const QString &service, const QString &account, const QByteArray &data,
            QByteArray *persistentReference) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
    // Reads the item at the D-Bus path in `persistentReference`. Only items stored by this
    // backend (its schema) are answered; a malformed path is Param, any other item ItemNotFound.
    int copyData(const QByteArray &persistentReference, QByteArray *data) override;
    void prepareDefaultCollection(std::function<void(int status)> done) override;
    // Both handle their items on the calling thread's event loop and never wait: the calls
    // for every item go out together and `done` runs once all have answered or the time-out
    // (one for the whole batch) has ended them.
    void storeEach(const QString &service, const QList<Write> &writes, std::function<void(QList<int>)> done) override;
    void copyMatchingEach(const QString &service, const QStringList &accounts,
                          std::function<void(QList<Found>)> done) override;

    // The schema name carried by every item (attribute "xdg:schema").
    static const char *schemaName();

private:
    struct Private;
    struct Batch;
    std::unique_ptr<Private> d;
    // Held while the private context is driven (operations and their waits); taken before m_mutex.
    std::recursive_mutex m_contextMutex;
    // Guards the state kept between operations (service, stall, memory).
    std::mutex m_mutex;
};
