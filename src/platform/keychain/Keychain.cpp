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
    KeychainBackend::Item item;
    if (KeychainBackend::system().copyMatching(m_service, key, &item) != KeychainBackend::Success)
        return std::nullopt;
    // Data that is not UTF-8 text is no text item.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(item.data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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
