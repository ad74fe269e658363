#pragma once

#include "platform/Error.h"
#include "platform/keychain/KeychainBackend.h"

#include <QByteArray>
#include <QString>

#include <variant>

// Persistent keychain references for generic-password items, as the VPN profile carries for
// its password: the item (service, account) is added when missing and its data rewritten
// when it differs. Stateless; every call goes to KeychainBackend::system().
class VPNKeychain
{
public:
    VPNKeychain() = delete;

    // The persistent reference, or the keychain's failure as an error with domain
    // errorDomain() and code = the keychain status (no description).
    using Result = std::variant<QByteArray, Error>;

    static Result persistentReferenceFor(const QString &service, const QString &account, const QByteArray &password);
    // The same, with the lookup of the item already made: `lookup` is what the keychain's
    // lookup of (service, account) answered, e.g. in a batch of lookups.
    static Result persistentReferenceFor(const QString &service, const QString &account, const QByteArray &password,
                                         const KeychainBackend::Found &lookup);

    // "NSOSStatusErrorDomain".
    static QString errorDomain();

private:
    static Result persistentReferenceByAdding(const QString &service, const QString &account,
                                              const QByteArray &password);
    static Result persistentReferenceByUpdating(const KeychainBackend::Item &copyResult, const QString &service,
                                                const QString &account, const QByteArray &password);
};
