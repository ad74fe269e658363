/*
 * Checks DebianVersion::parse and compare against rows in dpkg's order: epochs, revisions, tildes,
 * letters, leading zeros and numbers too long for 64 bits, each pair compared both ways. Malformed
 * strings must fail to parse.
 */
#include "updater/DebianVersion.h"

#include <QtTest>

// Debian's version order, as `dpkg --compare-versions` gives it.
class TestDebianVersion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionsCompareAsDpkgComparesThem_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // The expected result is exactly -1, 0 or 1, as QCOMPARE checks the int as given.
        QTest::addColumn<int>("order"); // of a against b

        QTest::newRow("same") << "1.1.0" << "1.1.0" << 0;
        QTest::newRow("epoch 0 is no epoch") << "0:1.1.0" << "1.1.0" << 0;
        QTest::newRow("revision 0 is no revision") << "1.1.0-0" << "1.1.0" << 0;
        QTest::newRow("leading zeros") << "1.01" << "1.1" << 0;
        QTest::newRow("ten after nine") << "1.10" << "1.9" << 1;
        QTest::newRow("an older release") << "0.9.0" << "2.0.0" << -1;
        QTest::newRow("epoch wins") << "1:0.9" << "2.0" << 1;
        QTest::newRow("larger epoch wins") << "10:1.0" << "9:2.0" << 1;
        QTest::newRow("one more component is newer") << "1.0.0" << "1.0" << 1;
        // A tilde sorts before even the end of the string, so a release candidate comes before the
        // release and "~~" before "~".
        QTest::newRow("tilde before the release") << "1.0~rc1" << "1.0" << -1;
        QTest::newRow("double tilde before single") << "1.0~~" << "1.0~" << -1;
        QTest::newRow("a rebuild after the release") << "1.0+b1" << "1.0" << 1;
        QTest::newRow("letter after the end") << "1.0a" << "1.0" << 1;
        // Letters sort before other characters such as "+"; both sort after the end of the string.
        QTest::newRow("letters before other characters") << "1.0a" << "1.0+" << -1;
        QTest::newRow("revision decides last") << "1.0-2" << "1.0-10" << -1;
        QTest::newRow("upstream before revision") << "1.1-1" << "1.0-9" << 1;
        // The last digit differs beyond the 64-bit range, so numeric parts must be compared
        // without converting them to fixed-size integers.
        QTest::newRow("longer than 64 bits") << "1.18446744073709551617" << "1.18446744073709551616" << 1;
    }
    void versionsCompareAsDpkgComparesThem()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto left = DebianVersion::parse(a);
        const auto right = DebianVersion::parse(b);
        QVERIFY(left && right);
        QCOMPARE(DebianVersion::compare(*left, *right), order);
        // Swapping the sides must flip the sign, which catches an ordering that is not
        // antisymmetric.
        QCOMPARE(DebianVersion::compare(*right, *left), -order);
    }

    void malformedVersionsAreNotVersions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("starts with a letter") << "v1.0";
        QTest::newRow("empty epoch") << ":1.0";
        QTest::newRow("epoch not a number") << "x:1.0";
        QTest::newRow("empty revision") << "1.0-";
        QTest::newRow("blank inside") << "1.0 beta";
        QTest::newRow("underscore") << "1_0";
        // An epoch with nothing after the colon leaves no upstream version.
        QTest::newRow("only an epoch") << "1:";
    }
    void malformedVersionsAreNotVersions()
    {
        QFETCH(QString, text);
        QVERIFY(!DebianVersion::parse(text));
    }
};

QTEST_GUILESS_MAIN(TestDebianVersion)
#include "tst_debian_version.moc"
