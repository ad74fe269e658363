/*
 * Maps each UserDefaultsKey case to its stored text and back, and hashes keys by that text. The
 * key-typed UserDefaults accessors forward to their string-keyed versions, so both ways of naming
 * a key read and write the same entries.
 */
#include "core/extensions/UserDefaultsKey.h"

#include "platform/settings/UserDefaults.h"

std::optional<UserDefaultsKey> UserDefaultsKey::fromRawValue(const QString &rawValue)
{
    // A linear search over both cases. A new case has to be listed here and in rawValue(), or
    // fromRawValue will never find it.
    for (const UserDefaultsKey key : {reviewWorthyActionCount, lastReviewRequestAppVersion}) {
        if (key.rawValue() == rawValue)
            return key;
    }
    return std::nullopt;
}

QString UserDefaultsKey::rawValue() const
{
    switch (m_value) {
    case reviewWorthyActionCount: return QStringLiteral("reviewWorthyActionCount");
    case lastReviewRequestAppVersion: return QStringLiteral("lastReviewRequestAppVersion");
    }
    // Reached only for a value outside the enum's cases, such as one cast from an integer, and
    // that gives the empty key.
    return {};
}

size_t qHash(UserDefaultsKey key, size_t seed)
{
    // Hashing the raw text agrees with equality, because distinct cases have distinct raw values.
    return qHash(key.rawValue(), seed);
}

// The user-defaults accessors keyed by UserDefaultsKey.

qint64 UserDefaults::integer(UserDefaultsKey key) const
{
    return integer(key.rawValue());
}

std::optional<QString> UserDefaults::string(UserDefaultsKey key) const
{
    return string(key.rawValue());
}

void UserDefaults::set(qint64 value, UserDefaultsKey key)
{
    set(value, key.rawValue());
}

void UserDefaults::set(const std::optional<QVariant> &value, UserDefaultsKey key)
{
    setObject(value, key.rawValue());
}
