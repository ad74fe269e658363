#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Address ranges as CIDR lists: what the kill switch's block routes and what the tunnel's
// remote traffic selectors carry.
class TrafficSelectors
{
public:
    using Subnet = QPair<QHostAddress, int>;

    TrafficSelectors() = delete;

    // The private, link-local and multicast ranges, IPv4 then IPv6.
    static QList<Subnet> localNetworks();

    // The smallest list of subnets that covers every address of `family` (IPv4 or IPv6) except
    // those in `excluded` (subnets of the other family are ignored), in address order.
    static QList<Subnet> allExcept(QAbstractSocket::NetworkLayerProtocol family, const QList<Subnet> &excluded);

    // "a.b.c.d/n" or "x::/n" for each subnet.
    static QStringList texts(const QList<Subnet> &subnets);

    // The strongSwan "remote-ts" value that keeps the local networks out of the tunnel: every
    // IPv4 and IPv6 address except localNetworks(), as CIDRs joined by ';'.
    static QString remoteExcludingLocalNetworks();
};
