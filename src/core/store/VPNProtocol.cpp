/*
 * Maps the protocol cases to and from their stored raw text. Parsing scans allCases(), so a new
 * case needs both a rawValue() branch and an allCases() entry.
 */
#include "core/store/VPNProtocol.h"

std::optional<VPNProtocol> VPNProtocol::fromRawValue(const QString &rawValue)
{
    for (const VPNProtocol protocol : allCases()) {
        if (protocol.rawValue() == rawValue)
            return protocol;
    }
    return std::nullopt;
}

QString VPNProtocol::rawValue() const
{
    switch (m_value) {
    case Optimal: return QStringLiteral("Optimal");
    case IKEv2: return QStringLiteral("IPSecIKEv2");
    case OpenVPNudp: return QStringLiteral("OpenVPN\u00AE UDP");
    case OpenVPNtcp: return QStringLiteral("OpenVPN\u00AE TCP");
    case Wireguard: return QStringLiteral("Wireguard\u00AE");
    }
    return {};
}

QList<VPNProtocol> VPNProtocol::allCases()
{
    return {Optimal, IKEv2, OpenVPNudp, OpenVPNtcp, Wireguard};
}

size_t qHash(VPNProtocol protocol, size_t seed)
{
    // Hashing the raw text matches equality, because each case has its own distinct raw value.
    return qHash(protocol.rawValue(), seed);
}
