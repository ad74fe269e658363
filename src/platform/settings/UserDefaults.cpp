/*
 * Keeps one process-wide settings store backed by an INI-format QSettings file at filePath(). The
 * typed readers turn an absent or unconvertible value into a fixed default. Every change passes
 * through write() or removeObject(), and each of these emits valueChanged for the key. Nothing
 * reaches the file until synchronize() runs or QSettings flushes on its own.
 */
#include "platform/settings/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
// Returns a reference to the static pointer, so standard() and resetStandardForTesting() both read
// and assign the same slot.
UserDefaults *&instance()
{
    static UserDefaults *defaults = nullptr;
    return defaults;
}
} // namespace

UserDefaults::UserDefaults()
    : m_settings(std::make_unique<QSettings>(filePath(), QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    auto *&defaults = instance();
    // Created on the first call and never deleted.
    if (!defaults)
        defaults = new UserDefaults(); // lives for the process
    return *defaults;
}

void UserDefaults::resetStandardForTesting()
{
    auto *&defaults = instance();
    // With no instance yet there is nothing to reset. Otherwise only the QSettings object is
    // rebuilt, with filePath() evaluated again, so the same instance and its valueChanged
    // connections stay.
    if (defaults)
        defaults->m_settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

QString UserDefaults::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/korvane/defaults.conf");
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::object(const QString &key) const
{
    return m_settings->value(key);
}

qint64 UserDefaults::integer(const QString &key) const
{
    bool ok = false;
    // A stored "42" gives 42, while "abc" fails the conversion and gives 0.
    const qint64 value = m_settings->value(key).toLongLong(&ok);
    return ok ? value : 0;
}

bool UserDefaults::boolean(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return false;
    // The match ignores case, so "True" or "1" gives true, and "yes" or "0" gives false.
    const QString text = value.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void UserDefaults::set(qint64 value, const QString &key) { write(key, value); }
void UserDefaults::set(bool value, const QString &key) { write(key, value); }
void UserDefaults::set(const QString &value, const QString &key) { write(key, value); }

void UserDefaults::setObject(const std::optional<QVariant> &value, const QString &key)
{
    // An empty optional deletes the key instead of storing an invalid QVariant.
    if (value)
        write(key, *value);
    else
        removeObject(key);
}

void UserDefaults::removeObject(const QString &key)
{
    m_settings->remove(key);
    Q_EMIT valueChanged(key);
}

void UserDefaults::synchronize()
{
    m_settings->sync();
}

void UserDefaults::write(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    // Emitted on every write, even when the new value equals the stored one.
    Q_EMIT valueChanged(key);
}
