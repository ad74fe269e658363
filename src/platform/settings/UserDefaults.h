#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;
class UserDefaultsKey;

// The user's defaults: a QSettings file under the user's XDG config folder.
// One shared instance per process; every write is announced through valueChanged,
// so every holder of a key (a settings sheet, the main screen) sees it.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    static UserDefaults &standard();

    // Path of the backing file ($XDG_CONFIG_HOME/korvane/defaults.conf).
    static QString filePath();

    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;

    qint64 integer(const QString &key) const;               // 0 when absent or not a number
    bool boolean(const QString &key) const;                 // false when absent
    std::optional<QString> string(const QString &key) const; // no value when absent

    void set(qint64 value, const QString &key);
    void set(bool value, const QString &key);
    void set(const QString &value, const QString &key);
    void setObject(const std::optional<QVariant> &value, const QString &key); // no value removes
    void removeObject(const QString &key);

    // The same, keyed by a UserDefaultsKey's raw value (core/extensions/UserDefaultsKey.h);
    // integer() is 0 when absent, set() with no value removes the entry. None synchronizes.
    qint64 integer(UserDefaultsKey key) const;
    std::optional<QString> string(UserDefaultsKey key) const;
    void set(qint64 value, UserDefaultsKey key);
    void set(const std::optional<QVariant> &value, UserDefaultsKey key);

    // Writes pending changes to the file.
    void synchronize();

    // Drops the cached settings object so the next access rereads the file
    // (tests point XDG_CONFIG_HOME elsewhere between cases).
    static void resetStandardForTesting();

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    UserDefaults();
    ~UserDefaults() override;
    void write(const QString &key, const QVariant &value);

    std::unique_ptr<QSettings> m_settings;
};
