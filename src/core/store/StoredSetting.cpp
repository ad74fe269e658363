/*
 * Keeps one setting in the shared user defaults. Reads convert the stored entry by the setting's
 * type, and writes go straight to UserDefaults::standard(). When the defaults report a change to
 * this key, the value is read again and emitted.
 */
#include "core/store/StoredSetting.h"

#include "core/store/VPNProtocol.h"
#include "platform/settings/UserDefaults.h"

StoredSetting::StoredSetting(QString key, Type type, QVariant defaultValue, QObject *parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_type(type)
    , m_default(std::move(defaultValue))
{
    // Listening to the shared defaults, and not only to its own setValue, lets a write of the key
    // from anywhere reach this instance.
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, &StoredSetting::onDefaultsChanged);
}

QVariant StoredSetting::value() const
{
    const auto &defaults = UserDefaults::standard();
    if (!defaults.contains(m_key))
        return m_default;
    switch (m_type) {
    case Type::Boolean:
        return defaults.boolean(m_key);
    case Type::Text:
        return defaults.string(m_key).value_or(m_default.toString());
    case Type::Protocol: {
        // Text that matches no raw value reads as the default, not as an invalid protocol. For
        // example, stored "IKEv2" (not "IPSecIKEv2") yields m_default.
        const auto protocol = VPNProtocol::fromRawValue(defaults.string(m_key).value_or(QString()));
        return protocol ? QVariant(protocol->rawValue()) : m_default;
    }
    }
    return m_default;
}

void StoredSetting::setValue(const QVariant &value)
{
    auto &defaults = UserDefaults::standard();
    switch (m_type) {
    case Type::Boolean:
        defaults.set(value.toBool(), m_key);
        break;
    case Type::Text:
        defaults.set(value.toString(), m_key);
        break;
    case Type::Protocol:
        // Text that is not a raw value writes nothing, so the stored value stays as it was.
        if (const auto protocol = VPNProtocol::fromRawValue(value.toString()))
            defaults.set(protocol->rawValue(), m_key);
        break;
    }
}

void StoredSetting::onDefaultsChanged(const QString &key)
{
    if (key == m_key)
        Q_EMIT valueChanged(value());
}
