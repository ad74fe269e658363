#pragma once

#include "platform/Error.h"
#include "platform/keychain/KeychainBackend.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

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

    // Stores several text items (key, value) as set() stores each, in the order given, without
    // waiting for the store: `completion` runs once on the event loop, after this call has
    // returned, with one result per item in the same order (no value when it was stored).
    void set(const QList<std::pair<QString, QString>> &items,
             std::function<void(QList<std::optional<Error>>)> completion);
    // Looks up several items without waiting for the store: `completion` runs once on the event
    // loop, after this call has returned, with what the lookup of each key found, in the order
    // given (see text() for reading one as text).
    void lookUp(const QStringList &keys, std::function<void(QList<KeychainBackend::Found>)> completion) const;
    // The text of an item that lookUp() found: no value when it was not found or cannot be read
    // as UTF-8 text, as for getString().
    static std::optional<QString> text(const KeychainBackend::Found &found);

    // The error domain of this layer's failures; the code is the backend status.
    static QString errorDomain();

private:
    QString m_service;
};
