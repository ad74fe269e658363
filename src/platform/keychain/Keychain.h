#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A keychain for one service identifier: text and data items keyed by account,
// stored as generic-password items (service, account, UTF-8 bytes) through the
// process's KeychainBackend. Failures come back as values; none throws.
class Keychain
{
public:
    explicit Keychain(QString service);

    const QString &service() const { return m_service; }

    // The stored text for `key`; no value when the item is absent or cannot be read.
    std::optional<QString> operator[](const QString &key) const;
    std::optional<QString> getString(const QString &key) const;

    // Stores (adds or replaces) the item under `key`. The synchronizable attribute
    // has no meaning on this platform and is accepted for every call.
    std::optional<Error> set(const QString &value, const QString &key,
                             bool ignoringAttributeSynchronizable = false);
    std::optional<Error> set(const QByteArray &data, const QString &key,
                             bool ignoringAttributeSynchronizable = false);

    // Removes the item under `key`; removing an absent item is no error.
    std::optional<Error> remove(const QString &key, bool ignoringAttributeSynchronizable = false);

    // The error domain of this layer's failures; the code is the backend status.
    static QString errorDomain();

private:
    QString m_service;
};
