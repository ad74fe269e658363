#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// Named keys of two counters kept in the user defaults; each raw value (the key) equals the
// case name. UserDefaults offers integer(), string() and set() keyed by these (declared in
// UserDefaults.h, defined in UserDefaultsKey.cpp); none of them synchronizes.
class UserDefaultsKey
{
public:
    enum Value { reviewWorthyActionCount, lastReviewRequestAppVersion };

    constexpr UserDefaultsKey(Value value) // NOLINT(google-explicit-constructor): cases convert like enum cases
        : m_value(value)
    {
    }

    // The case whose raw value equals `rawValue` exactly, else no value.
    static std::optional<UserDefaultsKey> fromRawValue(const QString &rawValue);
    QString rawValue() const;

    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    friend constexpr bool operator==(UserDefaultsKey a, UserDefaultsKey b) { return a.m_value == b.m_value; }
    friend constexpr bool operator==(UserDefaultsKey a, Value b) { return a.m_value == b; }

private:
    Value m_value;
};

size_t qHash(UserDefaultsKey key, size_t seed = 0);
