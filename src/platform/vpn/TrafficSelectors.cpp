/*
 * Computes CIDR complements by treating addresses as bit strings. bitsOf places an address in a
 * 16-byte array, and collect walks prefixes from the root down, splitting only those that hold
 * part of an excluded subnet. addressOf turns each kept prefix back into an address. allExcept
 * feeds this walk one family at a time, and remoteExcludingLocalNetworks runs it for both
 * families.
 */
#include "platform/vpn/TrafficSelectors.h"

#include <array>
#include <cstdint>

namespace {
// An address as a 128-bit number (IPv4 in the low 32 bits) with its family's width.
struct Bits {
    std::array<quint8, 16> bytes{};
    int width = 32;

    // Bit 0 is the family's most significant bit; the offset 16 - width / 8 skips the 12 unused
    // leading bytes of an IPv4 value.
    bool bit(int index) const { return (bytes[16 - width / 8 + index / 8] >> (7 - index % 8)) & 1; }
    void setBit(int index, bool value)
    {
        quint8 &byte = bytes[16 - width / 8 + index / 8];
        const quint8 mask = quint8(1u << (7 - index % 8));
        byte = value ? quint8(byte | mask) : quint8(byte & ~mask);
    }
};

Bits bitsOf(const QHostAddress &address)
{
    Bits bits;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bits.width = 128;
        const Q_IPV6ADDR raw = address.toIPv6Address();
        for (int i = 0; i < 16; ++i)
            bits.bytes[i] = raw[i];
    } else {
        const quint32 raw = address.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            bits.bytes[12 + i] = quint8(raw >> (24 - 8 * i));
    }
    return bits;
}

QHostAddress addressOf(const Bits &bits)
{
    if (bits.width == 128) {
        Q_IPV6ADDR raw;
        for (int i = 0; i < 16; ++i)
            raw[i] = bits.bytes[i];
        return QHostAddress(raw);
    }
    quint32 raw = 0;
    for (int i = 0; i < 4; ++i)
        raw = (raw << 8) | bits.bytes[12 + i];
    return QHostAddress(raw);
}

bool inside(const Bits &address, const Bits &prefix, int length)
{
    for (int i = 0; i < length; ++i) {
        if (address.bit(i) != prefix.bit(i))
            return false;
    }
    return true;
}

// Walks the binary tree of prefixes below (prefix, length): a subtree holding no excluded
// subnet is taken whole; one inside an excluded subnet is dropped; any other is split in two.
void collect(const Bits &prefix, int length, const QList<QPair<Bits, int>> &excluded, QList<TrafficSelectors::Subnet> &out)
{
    bool overlaps = false;
    for (const auto &[bits, excludedLength] : excluded) {
        if (excludedLength <= length && inside(prefix, bits, excludedLength))
            return; // wholly excluded
        // A longer excluded subnet lying inside this prefix forces a split. Its length is at most
        // the width, so setBit(length) below stays in range.
        if (excludedLength > length && inside(bits, prefix, length))
            overlaps = true;
    }
    if (!overlaps) {
        out.append({addressOf(prefix), length});
        return;
    }
    Bits low = prefix;
    low.setBit(length, false);
    Bits high = prefix;
    high.setBit(length, true);
    collect(low, length + 1, excluded, out);
    collect(high, length + 1, excluded, out);
}
} // namespace

QList<TrafficSelectors::Subnet> TrafficSelectors::localNetworks()
{
    QList<Subnet> networks;
    for (const char *text : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "224.0.0.0/4",
                             "fc00::/7", "fe80::/10", "ff00::/8"})
        networks.append(QHostAddress::parseSubnet(QString::fromLatin1(text)));
    return networks;
}

QList<TrafficSelectors::Subnet> TrafficSelectors::allExcept(QAbstractSocket::NetworkLayerProtocol family,
                                                           const QList<Subnet> &excluded)
{
    const bool v6 = family == QAbstractSocket::IPv6Protocol;
    QList<QPair<Bits, int>> sameFamily;
    for (const auto &[address, length] : excluded) {
        // Negative lengths are skipped and longer ones are cut to the family's width, which bounds
        // the recursion. With nothing left to exclude, the result is the single /0.
        if (address.protocol() != (v6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol) || length < 0)
            continue;
        sameFamily.append({bitsOf(address), qMin(length, v6 ? 128 : 32)});
    }
    Bits root;
    root.width = v6 ? 128 : 32;
    QList<Subnet> result;
    collect(root, 0, sameFamily, result);
    return result;
}

QStringList TrafficSelectors::texts(const QList<Subnet> &subnets)
{
    QStringList result;
    for (const auto &[address, length] : subnets)
        result.append(address.toString() + QLatin1Char('/') + QString::number(length));
    return result;
}

QString TrafficSelectors::remoteExcludingLocalNetworks()
{
    const QList<Subnet> local = localNetworks();
    return (texts(allExcept(QAbstractSocket::IPv4Protocol, local)) + texts(allExcept(QAbstractSocket::IPv6Protocol, local)))
        .join(QLatin1Char(';'));
}
