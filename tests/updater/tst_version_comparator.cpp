/*
 * Checks VersionComparator::compare and isNewer against a table of version pairs. Each row gives
 * the expected order of a against b as exactly -1, 0 or 1. Every row is run in both directions, so
 * swapping the arguments must negate the result.
 */
#include "updater/VersionComparator.h"

#include <QtTest>

class TestVersionComparator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionsCompareComponentByComponent_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // of a against b

        QTest::newRow("same") << "1.2.3" << "1.2.3" << 0;
        // Components compare as numbers; compared as text, "1.10" would sort before "1.9".
        QTest::newRow("ten after nine") << "1.10" << "1.9" << 1;
        QTest::newRow("numbers, not text") << "1.9" << "1.10" << -1;
        QTest::newRow("major wins") << "2.0" << "1.99.99" << 1;
        QTest::newRow("missing component is zero") << "1.0" << "1.0.0" << 0;
        QTest::newRow("extra non-zero component is newer") << "1.0.1" << "1.0" << 1;
        QTest::newRow("leading zeros") << "1.01" << "1.1" << 0;
        // Both components exceed the largest unsigned 64-bit value, so the comparison cannot rest
        // on parsing components into 64-bit integers.
        QTest::newRow("longer than 64 bits") << "1.18446744073709551617" << "1.18446744073709551616" << 1;
        QTest::newRow("pre-release before release") << "1.0b1" << "1.0" << -1;
        QTest::newRow("pre-release before next patch") << "1.0b1" << "1.0.1" << -1;
        QTest::newRow("beta after alpha") << "1.0b1" << "1.0a9" << 1;
        QTest::newRow("pre-release numbers") << "1.0rc10" << "1.0rc9" << 1;
        QTest::newRow("letters ignore case") << "1.0RC1" << "1.0rc1" << 0;
        QTest::newRow("separators only divide") << "1-2_3" << "1.2.3" << 0;
        // The empty string counts as version 0, and as below any non-zero version.
        QTest::newRow("empty against zero") << "" << "0" << 0;
        QTest::newRow("anything against empty") << "0.1" << "" << 1;
        QTest::newRow("date-like builds") << "20260301" << "20251231" << 1;
    }
    void versionsCompareComponentByComponent()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Comparing against order requires exactly -1, 0 or 1, not just the right sign.
        QCOMPARE(VersionComparator::compare(a, b), order);
        QCOMPARE(VersionComparator::compare(b, a), -order); // the order is antisymmetric
        QCOMPARE(VersionComparator::isNewer(a, b), order > 0);
    }
};

QTEST_GUILESS_MAIN(TestVersionComparator)
#include "tst_version_comparator.moc"
