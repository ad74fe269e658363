#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// One setting kept in the standard user defaults under a fixed key, with a default that an
// absent key reads as. Views bind a control to it: value() reads the defaults at each call
// (nothing is cached), setValue() writes through them, and valueChanged is emitted after every
// write of the key by anyone, so every holder of the key sees each change.
class StoredSetting : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    enum class Type {
        Boolean,  // a bool
        Text,     // a QString
        Protocol, // a VPNProtocol, stored as its raw text; other stored text reads as the default
    };

    StoredSetting(QString key, Type type, QVariant defaultValue, QObject *parent = nullptr);

    const QString &key() const { return m_key; }
    Type type() const { return m_type; }
    const QVariant &defaultValue() const { return m_default; }

    // The stored value, or the default when the key is absent: a bool for Boolean settings,
    // a QString for Text settings and the raw text of a VPNProtocol for Protocol settings.
    QVariant value() const;
    // Stores `value` converted to the setting's type. A Protocol setting accepts only a raw
    // value of VPNProtocol and ignores any other text.
    void setValue(const QVariant &value);

    bool boolValue() const { return value().toBool(); }
    QString textValue() const { return value().toString(); }

Q_SIGNALS:
    void valueChanged(const QVariant &value);

private:
    void onDefaultsChanged(const QString &key);

    QString m_key;
    Type m_type;
    QVariant m_default;
};
