#pragma once

#include "platform/keychain/KeychainBackend.h"

// Stands in for the keychain when the keychain module cannot be loaded: every call answers
// NotAvailable, as where no Secret Service can be reached (the module's reason is printed
// when it fails to load).
class UnavailableKeychainBackend final : public KeychainBackend
{
public:
    int copyMatching(const QString &, const QString &, Item *) override { return NotAvailable; }
    int add(const QString &, const QString &, const QByteArray &, QByteArray *) override { return NotAvailable; }
    int update(const QString &, const QString &, const QByteArray &) override { return NotAvailable; }
    int remove(const QString &, const QString &) override { return NotAvailable; }
    int copyData(const QByteArray &, QByteArray *) override { return NotAvailable; }
    void prepareDefaultCollection(std::function<void(int status)> done) override;
};
