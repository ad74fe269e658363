#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A tunnel protocol as offered by the settings, stored as its raw text. Equality and hashing
// follow the raw value. The profile the application builds is always IKEv2, whatever is chosen.
class VPNProtocol
{
public:
    enum Value { Optimal, IKEv2, OpenVPNudp, OpenVPNtcp, Wireguard };

    constexpr VPNProtocol(Value value) // NOLINT(google-explicit-constructor): cases convert like enum cases
        : m_value(value)
    {
    }

    // The case whose raw value equals `rawValue` byte for byte (case-sensitive), else no value.
    static std::optional<VPNProtocol> fromRawValue(const QString &rawValue);
    // "Optimal", "IPSecIKEv2", "OpenVPN® UDP", "OpenVPN® TCP", "Wireguard®" (® is U+00AE).
    QString rawValue() const;

    // Every case, in declaration order.
    static QList<VPNProtocol> allCases();

    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; } // allows switch over the cases

    friend constexpr bool operator==(VPNProtocol a, VPNProtocol b) { return a.m_value == b.m_value; }
    friend constexpr bool operator==(VPNProtocol a, Value b) { return a.m_value == b; }

private:
    Value m_value;
};

size_t qHash(VPNProtocol protocol, size_t seed = 0);

template <>
struct std::hash<VPNProtocol> {
    size_t operator()(VPNProtocol protocol) const noexcept { return qHash(protocol); }
};
