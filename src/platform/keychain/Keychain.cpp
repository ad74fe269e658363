/*
 * Wraps the process's KeychainBackend for one service: each call passes m_service with the
 * caller's key as account, converts text to and from UTF-8 bytes, and turns non-Success statuses
 * into Error values whose code is the status and whose text comes from statusMessage().
 */
#include "platform/keychain/Keychain.h"

#include "platform/keychain/KeychainBackend.h"

#include <QStringDecoder>

namespace {
Error statusError(int status)
{
    return Error{Keychain::errorDomain(), status, KeychainBackend::statusMessage(status)};
}
} // namespace

Keychain::Keychain(QString service)
    : m_service(std::move(service))
{
}

QString Keychain::errorDomain()
{
    return QStringLiteral("KeychainError");
}

std::optional<QString> Keychain::operator[](const QString &key) const
{
    return getString(key);
}

std::optional<QString> Keychain::getString(const QString &key) const
{
    KeychainBackend::Found found;
    // The status travels with the item so that text() serves both this lookup and lookUp()'s
    // answers.
    found.status = KeychainBackend::system().copyMatching(m_service, key, &found.item);
    return text(found);
}

std::optional<QString> Keychain::text(const KeychainBackend::Found &found)
{
    if (found.status != KeychainBackend::Success)
        return std::nullopt;
    // Data that is not UTF-8 text is no text item.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(found.item.data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void Keychain::set(const QList<std::pair<QString, QString>> &items,
                   std::function<void(QList<std::optional<Error>>)> completion)
{
    QList<KeychainBackend::Write> writes;
    for (const auto &[key, value] : items)
        writes.append({key, value.toUtf8()});
    // One result is made per backend status in the backend's order, so results line up with items,
    // and Success becomes no value.
    KeychainBackend::system().storeEach(m_service, writes, [completion = std::move(completion)](const QList<int> &statuses) {
        QList<std::optional<Error>> results;
        for (const int status : statuses)
            results.append(status == KeychainBackend::Success ? std::nullopt : std::optional<Error>(statusError(status)));
        completion(results);
    });
}

void Keychain::lookUp(const QStringList &keys, std::function<void(QList<KeychainBackend::Found>)> completion) const
{
    KeychainBackend::system().copyMatchingEach(m_service, keys, std::move(completion));
}

std::optional<Error> Keychain::set(const QString &value, const QString &key, bool ignoringAttributeSynchronizable)
{
    return set(value.toUtf8(), key, ignoringAttributeSynchronizable);
}

std::optional<Error> Keychain::set(const QByteArray &data, const QString &key, bool)
{
    auto &backend = KeychainBackend::system();
    // Update comes first and add only follows ItemNotFound, so an existing item is replaced rather
    // than reported as DuplicateItem, and any other update failure is returned without trying add.
    int status = backend.update(m_service, key, data);
    if (status == KeychainBackend::ItemNotFound)
        status = backend.add(m_service, key, data, nullptr);
    if (status != KeychainBackend::Success)
        return statusError(status);
    return std::nullopt;
}

std::optional<Error> Keychain::remove(const QString &key, bool)
{
    const int status = KeychainBackend::system().remove(m_service, key);
    // ItemNotFound counts as done, so removing the same key twice succeeds.
    if (status != KeychainBackend::Success && status != KeychainBackend::ItemNotFound)
        return statusError(status);
    return std::nullopt;
}
