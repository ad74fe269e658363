/*
 * Checks TrafficSelectors' complement calculation. allExcept returns the fewest subnets of one
 * address family that cover every address outside the excluded ones. remoteExcludingLocalNetworks
 * renders such a set as semicolon-separated CIDR text for the tunnel. The helpers parse CIDR
 * strings and check whether an address falls in any subnet of a list.
 */
#include "platform/vpn/TrafficSelectors.h"

#include <QtTest>

using Subnet = TrafficSelectors::Subnet;

namespace {
QList<Subnet> subnets(const QStringList &texts)
{
    QList<Subnet> result;
    for (const QString &text : texts)
        result.append(QHostAddress::parseSubnet(text));
    return result;
}

// True if any subnet in the list contains the address, found by scanning the list in order.
bool covered(const QList<Subnet> &list, const QHostAddress &address)
{
    for (const Subnet &subnet : list) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}
} // namespace

// The complement of address ranges, as the kill switch's routes and the tunnel's remote
// traffic selectors use it.
class TestTrafficSelectors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allExceptIsTheSmallestCover_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QStringList>("expected");
        const int v4 = QAbstractSocket::IPv4Protocol;
        const int v6 = QAbstractSocket::IPv6Protocol;
        QTest::newRow("nothing excluded") << v4 << QStringList{} << QStringList{"0.0.0.0/0"};
        QTest::newRow("everything excluded") << v4 << QStringList{"0.0.0.0/0"} << QStringList{};
        QTest::newRow("one half") << v4 << QStringList{"128.0.0.0/1"} << QStringList{"0.0.0.0/1"};
        QTest::newRow("a /2 inside a /1") << v4 << QStringList{"64.0.0.0/2", "0.0.0.0/1"} << QStringList{"128.0.0.0/1"};
        // Excluded ranges of the other family are skipped, leaving the whole IPv4 space.
        QTest::newRow("other family ignored") << v4 << QStringList{"fc00::/7"} << QStringList{"0.0.0.0/0"};
        QTest::newRow("ipv6 nothing excluded") << v6 << QStringList{} << QStringList{"::/0"};
        // The prefixes from ::/1 down to f800::/6 step toward fc00::/7. fe00::/9 and fec0::/10
        // fill the fe00::/8 block around fe80::/10, and ff00::/8 needs no cover.
        QTest::newRow("ipv6 local networks")
            << v6 << QStringList{"fc00::/7", "fe80::/10", "ff00::/8"}
            << QStringList{"::/1",      "8000::/2",  "c000::/3",  "e000::/4",  "f000::/5",
                           "f800::/6",  "fe00::/9",  "fec0::/10"};
    }
    void allExceptIsTheSmallestCover()
    {
        QFETCH(int, family);
        QFETCH(QStringList, excluded);
        QFETCH(QStringList, expected);
        QCOMPARE(TrafficSelectors::texts(TrafficSelectors::allExcept(QAbstractSocket::NetworkLayerProtocol(family), subnets(excluded))),
                 expected);
    }

    void oneServerLeavesThirtyTwoRoutesThatMissOnlyIt()
    {
        const QHostAddress server(QStringLiteral("198.18.0.10"));
        const auto routes = TrafficSelectors::allExcept(QAbstractSocket::IPv4Protocol, {{server, 32}});
        QCOMPARE(routes.size(), 32);
        QVERIFY(!covered(routes, server));
        for (const char *other : {"198.18.0.11", "198.18.0.9", "0.0.0.1", "255.255.255.255", "10.1.2.3"})
            QVERIFY2(covered(routes, QHostAddress(QString::fromLatin1(other))), other);
    }

    void remoteSelectorsLeaveOutTheLocalNetworks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("inTunnel");
        QTest::newRow("10/8") << "10.20.30.40" << false;
        QTest::newRow("172.16/12 first") << "172.16.0.1" << false;
        QTest::newRow("172.16/12 last") << "172.31.255.254" << false;
        QTest::newRow("just above 172.16/12") << "172.32.0.1" << true;
        QTest::newRow("just below 172.16/12") << "172.15.255.255" << true;
        QTest::newRow("192.168/16") << "192.168.77.1" << false;
        QTest::newRow("192.169") << "192.169.0.1" << true;
        QTest::newRow("link-local") << "169.254.1.1" << false;
        QTest::newRow("multicast") << "239.255.255.250" << false;
        QTest::newRow("above multicast") << "240.0.0.1" << true;
        QTest::newRow("public") << "203.0.113.1" << true;
        QTest::newRow("server range") << "198.18.0.10" << true;
        QTest::newRow("ipv6 public") << "2001:db8::1" << true;
        QTest::newRow("ipv6 unique local") << "fd00:85::1" << false;
        QTest::newRow("ipv6 link-local") << "fe80::1" << false;
        QTest::newRow("ipv6 multicast") << "ff02::1" << false;
        // fec0::1 lies in fec0::/10, which appears in the expected IPv6 cover above, so it stays
        // in the tunnel.
        QTest::newRow("ipv6 site-local (deprecated, not excluded)") << "fec0::1" << true;
    }
    void remoteSelectorsLeaveOutTheLocalNetworks()
    {
        QFETCH(QString, address);
        QFETCH(bool, inTunnel);
        const QString text = TrafficSelectors::remoteExcludingLocalNetworks();
        // Parts are separated only by semicolons; spaces or commas would break the split below.
        QVERIFY(!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char(',')));
        QList<Subnet> selectors;
        for (const QString &part : text.split(QLatin1Char(';'))) {
            const Subnet subnet = QHostAddress::parseSubnet(part);
            QVERIFY2(!subnet.first.isNull(), qPrintable(part));
            // A CIDR as strongSwan wants it: the network address, no host bits.
            QCOMPARE(QHostAddress::parseSubnet(subnet.first.toString() + QLatin1Char('/') + QString::number(subnet.second)), subnet);
            // The text must also be the canonical form exactly, not just parse to the same subnet.
            QCOMPARE(subnet.first.toString() + QLatin1Char('/') + QString::number(subnet.second), part);
            selectors.append(subnet);
        }
        QCOMPARE(covered(selectors, QHostAddress(address)), inTunnel);
    }

    void remoteSelectorsAreDisjoint()
    {
        const QString text = TrafficSelectors::remoteExcludingLocalNetworks();
        const QStringList parts = text.split(QLatin1Char(';'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const Subnet a = QHostAddress::parseSubnet(parts[i]);
            for (qsizetype j = i + 1; j < parts.size(); ++j) {
                const Subnet b = QHostAddress::parseSubnet(parts[j]);
                // Two prefixes overlap only if one contains the other, and then the inner one's
                // network address lies in the outer. Checking both network addresses therefore
                // proves the pair is disjoint.
                QVERIFY2(!a.first.isInSubnet(b) && !b.first.isInSubnet(a), qPrintable(parts[i] + QLatin1Char(' ') + parts[j]));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestTrafficSelectors)
#include "tst_trafficselectors.moc"
