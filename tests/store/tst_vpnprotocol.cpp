/*
 * Tests VPNProtocol's mapping between its cases and their raw text. fromRawValue accepts only the
 * exact raw strings, which include U+00AE. The tests also fix the declaration order and the
 * underlying values, and check that equality and both hashes follow the raw value.
 */
#include "core/store/VPNProtocol.h"

#include <QSet>
#include <QtTest>

// Needed so QTest data columns and QFETCH can hold VPNProtocol.
Q_DECLARE_METATYPE(VPNProtocol)

class TestVPNProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rawValuesAreExactBytes_data()
    {
        QTest::addColumn<VPNProtocol>("protocol");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("Optimal") << VPNProtocol(VPNProtocol::Optimal) << QByteArray("Optimal");
        QTest::newRow("IKEv2") << VPNProtocol(VPNProtocol::IKEv2) << QByteArray("IPSecIKEv2");
        // Expected values are UTF-8 bytes, so any other encoding of the sign fails the comparison.
        QTest::newRow("OpenVPNudp") << VPNProtocol(VPNProtocol::OpenVPNudp) << QByteArray("OpenVPN\xc2\xae UDP");
        QTest::newRow("OpenVPNtcp") << VPNProtocol(VPNProtocol::OpenVPNtcp) << QByteArray("OpenVPN\xc2\xae TCP");
        QTest::newRow("Wireguard") << VPNProtocol(VPNProtocol::Wireguard) << QByteArray("Wireguard\xc2\xae");
    }

    void rawValuesAreExactBytes()
    {
        QFETCH(VPNProtocol, protocol);
        QFETCH(QByteArray, utf8);
        QCOMPARE(protocol.rawValue().toUtf8(), utf8);
        // Parsing the raw text must give back the same case.
        QCOMPARE(VPNProtocol::fromRawValue(QString::fromUtf8(utf8)), std::optional<VPNProtocol>(protocol));
    }

    void textThatIsNoRawValueYieldsNoCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("case name of IKEv2") << QStringLiteral("IKEv2");
        QTest::newRow("UDP without the sign") << QStringLiteral("OpenVPN UDP");
        QTest::newRow("Wireguard without the sign") << QStringLiteral("Wireguard");
        QTest::newRow("other case") << QStringLiteral("optimal");
        QTest::newRow("trailing blank") << QStringLiteral("Optimal ");
        QTest::newRow("sign as (R)") << QStringLiteral("OpenVPN(R) TCP");
        QTest::newRow("empty") << QString();
    }

    void textThatIsNoRawValueYieldsNoCase()
    {
        QFETCH(QString, text);
        QCOMPARE(VPNProtocol::fromRawValue(text), std::nullopt);
    }

    void casesAreDeclaredInOrder()
    {
        const QList<VPNProtocol> expected = {VPNProtocol::Optimal, VPNProtocol::IKEv2, VPNProtocol::OpenVPNudp,
                                             VPNProtocol::OpenVPNtcp, VPNProtocol::Wireguard};
        QCOMPARE(VPNProtocol::allCases(), expected);
        // Pins the underlying integers to declaration order, 0 through 4.
        QCOMPARE(int(VPNProtocol::Optimal), 0);
        QCOMPARE(int(VPNProtocol::Wireguard), 4);
    }

    void equalityAndHashingFollowTheRawValue()
    {
        QSet<VPNProtocol> set;
        for (const VPNProtocol protocol : VPNProtocol::allCases())
            set.insert(protocol);
        // A parsed IKEv2 must equal the constant, so the set stays at five entries.
        set.insert(*VPNProtocol::fromRawValue(QStringLiteral("IPSecIKEv2")));
        QCOMPARE(set.size(), 5);
        QVERIFY(VPNProtocol(VPNProtocol::IKEv2) == VPNProtocol::IKEv2);
        QVERIFY(!(VPNProtocol(VPNProtocol::IKEv2) == VPNProtocol::Optimal));
        // qHash of a case equals qHash of its raw string, and std::hash agrees with qHash.
        QCOMPARE(qHash(VPNProtocol(VPNProtocol::OpenVPNtcp)), qHash(QStringLiteral("OpenVPN\u00AE TCP")));
        QCOMPARE(std::hash<VPNProtocol>{}(VPNProtocol::Wireguard), qHash(VPNProtocol(VPNProtocol::Wireguard)));
    }
};

QTEST_GUILESS_MAIN(TestVPNProtocol)
#include "tst_vpnprotocol.moc"
