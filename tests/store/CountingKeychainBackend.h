/*
 * Lets keychain tests count how often the code under test reaches each kind of keychain operation,
 * while the inner backend does the real work. The counters are public ints that tests read
 * directly and clear with resetCounts between phases.
 */
#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <memory>

// Passes every call to another backend (the real keyring in these tests) and counts the calls.
class CountingKeychainBackend final : public KeychainBackend
{
public:
    explicit CountingKeychainBackend(std::unique_ptr<KeychainBackend> inner)
        : m_inner(std::move(inner))
    {
    }

    int copyMatching(const QString &service, const QString &account, Item *item) override
    {
        ++lookups;
        return m_inner->copyMatching(service, account, item);
    }
    int add(const QString &service, const QString &account, const QByteArray &data,
            QByteArray *persistentReference) override
    {
        ++adds;
        return m_inner->add(service, account, data, persistentReference);
    }
    int update(const QString &service, const QString &account, const QByteArray &data) override
    {
        ++updates;
        return m_inner->update(service, account, data);
    }
    int remove(const QString &service, const QString &account) override
    {
        ++removes;
        return m_inner->remove(service, account);
    }
    // Not counted. Reads by persistent reference never show up in lookups, adds, updates or
    // removes.
    int copyData(const QByteArray &persistentReference, QByteArray *data) override
    {
        return m_inner->copyData(persistentReference, data);
    }

    // Clears all four counters, so a test can measure one phase without the calls made while
    // setting up.
    void resetCounts() { lookups = adds = updates = removes = 0; }

    int lookups = 0;
    int adds = 0;
    int updates = 0;
    int removes = 0;

private:
    std::unique_ptr<KeychainBackend> m_inner;
};
