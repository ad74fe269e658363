#include "platform/keychain/Keychain.h"

#include "platform/keychain/KeychainBackend.h"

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
    KeychainBackend::Item item;
    if (KeychainBackend::system().copyMatching(m_service, key, &item) != KeychainBackend::Success)
        return std::nullopt;
    return QString::fromUtf8(item.data);
}

std::optional<Error> Keychain::set(const QString &value, const QString &key, bool ignoringAttributeSynchronizable)
{
    return set(value.toUtf8(), key, ignoringAttributeSynchronizable);
}

std::optional<Error> Keychain::set(const QByteArray &data, const QString &key, bool)
{
    auto &backend = KeychainBackend::system();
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
    if (status != KeychainBackend::Success && status != KeychainBackend::ItemNotFound)
        return statusError(status);
    return std::nullopt;
}
