#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <QMap>
#include <QPair>

#include <functional>

// An in-memory keychain for unit tests of code above the keychain layer.
// `failWith` makes every call answer that status (e.g. to exercise failure paths); the
// per-call fields make only that call fail. The counters count successful writes.
class FakeKeychainBackend final : public KeychainBackend
{
public:
    // Installs a new, empty fake as the process's keychain backend and returns it.
    static FakeKeychainBackend *install();

    int copyMatching(const QString &service, const QString &account, Item *item) override;
    int add(const QString &service, const QString &account, const QByteArray &data,
            QByteArray *persistentReference) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
    int copyData(const QByteArray &persistentReference, QByteArray *data) override;
    // Answers `prepareResult` later on the event loop; a Success also ends `failWith`, as an
    // unlocked or newly created collection would.
    void prepareDefaultCollection(std::function<void(int status)> done) override;

    int failWith = Success;
    int failCopyMatchingWith = Success;
    int failAddWith = Success;
    int failUpdateWith = Success;
    int failRemoveWith = Success;
    int prepareResult = Success;
    int prepares = 0;
    // Called before each write (add, update, remove) with the number of writes before it.
    std::function<void(int)> beforeWrite;
    int adds = 0;
    int updates = 0;
    int removes = 0;

    // Stores an item as it is, e.g. one whose reference is missing.
    void putItem(const QString &service, const QString &account, const QByteArray &reference, const QByteArray &data);

private:
    struct Stored {
        QByteArray reference;
        QByteArray data;
    };
    QMap<QPair<QString, QString>, Stored> m_items;
    int m_next = 1;
    int m_writes = 0;
};
