/*
 * Turns a generic-password item into a persistent reference. A lookup decides between adding the
 * item and updating it, and every non-success status becomes an Error carrying that status as its
 * code. The three-argument overload makes the lookup itself; the other reuses a lookup already
 * made, so both routes share the add-or-update decision.
 */
#include "core/store/VPNKeychain.h"

namespace {
Error statusError(int status)
{
    return Error{VPNKeychain::errorDomain(), status, QString()};
}
} // namespace

QString VPNKeychain::errorDomain()
{
    return QStringLiteral("NSOSStatusErrorDomain");
}

VPNKeychain::Result VPNKeychain::persistentReferenceFor(const QString &service, const QString &account,
                                                        const QByteArray &password)
{
    KeychainBackend::Found lookup;
    lookup.status = KeychainBackend::system().copyMatching(service, account, &lookup.item);
    return persistentReferenceFor(service, account, password, lookup);
}

VPNKeychain::Result VPNKeychain::persistentReferenceFor(const QString &service, const QString &account,
                                                        const QByteArray &password, const KeychainBackend::Found &lookup)
{
    // Only ItemNotFound leads to adding. Any other failing status is returned as it is, and the
    // item is not touched.
    if (lookup.status == KeychainBackend::ItemNotFound)
        return persistentReferenceByAdding(service, account, password);
    if (lookup.status == KeychainBackend::Success)
        return persistentReferenceByUpdating(lookup.item, service, account, password);
    return statusError(lookup.status);
}

VPNKeychain::Result VPNKeychain::persistentReferenceByAdding(const QString &service, const QString &account,
                                                             const QByteArray &password)
{
    QByteArray reference;
    const int status = KeychainBackend::system().add(service, account, password, &reference);
    if (status != KeychainBackend::Success)
        return statusError(status);
    // A successful add that gives back no reference leaves nothing to hand to the profile, so it
    // is reported as an IO status error.
    if (reference.isEmpty())
        return statusError(KeychainBackend::IO);
    return reference;
}

VPNKeychain::Result VPNKeychain::persistentReferenceByUpdating(const KeychainBackend::Item &copyResult,
                                                               const QString &service, const QString &account,
                                                               const QByteArray &password)
{
    // A successful lookup carries the data (possibly empty) and the reference; one without a
    // reference cannot be handed on.
    if (copyResult.persistentReference.isEmpty())
        return statusError(KeychainBackend::IO);
    // Equal data means no write, and the stored reference is returned unchanged. This also covers
    // an empty password matching empty stored data.
    if (copyResult.data == password)
        return copyResult.persistentReference;
    const int status = KeychainBackend::system().update(service, account, password);
    if (status != KeychainBackend::Success)
        return statusError(status);
    return copyResult.persistentReference;
}
