/*
 * Checks that Date::daysBetween counts calendar days between two moments by the date each falls on
 * in the system time zone, not by elapsed 24-hour spans. Each data row names a zone, and the test
 * function sets it through TZ before comparing. Every row is checked in both orders, so swapping
 * the arguments must negate the count. initTestCase records the TZ present at start and
 * cleanupTestCase puts it back, so the zone changes made by the rows end with the run.
 */
#include "core/extensions/DateExtensions.h"

#include <QTimeZone>
#include <QtTest>

#include <ctime>

namespace {
void useTimeZone(const QByteArray &zone)
{
    // Setting TZ is not enough on its own: tzset makes the C library read it again, so later
    // local-time conversions use the new zone.
    qputenv("TZ", zone);
    tzset();
}

QDateTime local(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
}

QDateTime utc(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}
} // namespace

// Whole days between dates, in the user's time zone (set per row through TZ).
class TestDaysBetween : public QObject
{
    Q_OBJECT

    QByteArray m_previousZone;
    bool m_hadZone = false;

private Q_SLOTS:
    void initTestCase()
    {
        // Whether TZ was set is kept apart from its value, since an unset TZ and an empty one
        // differ; cleanupTestCase unsets it again when it was absent.
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        m_previousZone = qgetenv("TZ");
    }

    void cleanupTestCase()
    {
        if (m_hadZone)
            useTimeZone(m_previousZone);
        else
            qunsetenv("TZ");
        // Needed for the unset branch, which, unlike useTimeZone, does not call tzset itself.
        tzset();
    }

    void countsCalendarDaysInTheLocalZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("days");
        const QByteArray berlin = "Europe/Berlin";
        QTest::newRow("same moment") << berlin << local(2024, 5, 10, 12, 0) << local(2024, 5, 10, 12, 0) << qint64(0);
        QTest::newRow("same day, 23 hours apart") << berlin << local(2024, 5, 10, 0, 30) << local(2024, 5, 10, 23, 30)
                                                  << qint64(0);
        QTest::newRow("just before and just after midnight")
            << berlin << local(2024, 5, 10, 23, 59, 59) << local(2024, 5, 11, 0, 0, 1) << qint64(1);
        QTest::newRow("reversed") << berlin << local(2024, 5, 11, 0, 0, 1) << local(2024, 5, 10, 23, 59, 59)
                                  << qint64(-1);
        // From 23:30 to 23:30 is only 23 elapsed hours across the skipped hour, yet the dates
        // differ by one.
        QTest::newRow("day of 23 hours (spring forward)")
            << berlin << local(2024, 3, 30, 23, 30) << local(2024, 3, 31, 23, 30) << qint64(1);
        QTest::newRow("across spring forward, under 24 hours")
            << berlin << local(2024, 3, 30, 12, 0) << local(2024, 3, 31, 12, 0) << qint64(1);
        // Almost 25 elapsed hours on a single date still count as 0.
        QTest::newRow("day of 25 hours (fall back)")
            << berlin << local(2024, 10, 27, 0, 0) << local(2024, 10, 27, 23, 59) << qint64(0);
        QTest::newRow("across fall back, over 24 hours")
            << berlin << local(2024, 10, 27, 0, 10) << local(2024, 10, 28, 0, 5) << qint64(1);
        // Under summer time Berlin is two hours ahead of UTC, so these moments are 23:30 on one
        // date and 00:30 on the next: 1 day, though only an hour apart.
        QTest::newRow("moments given in UTC count by the local day")
            << berlin << utc(2024, 5, 10, 21, 30) << utc(2024, 5, 10, 22, 30) << qint64(1);
        QTest::newRow("leap year") << berlin << local(2024, 2, 28, 8, 0) << local(2024, 3, 1, 8, 0) << qint64(2);
        // Three years of 365 days and one of 366 give 1461.
        QTest::newRow("four years") << berlin << local(2020, 1, 1, 0, 0) << local(2024, 1, 1, 0, 0) << qint64(1461);
        QTest::newRow("backwards over a year end") << berlin << local(2024, 1, 2, 1, 0) << local(2023, 12, 30, 23, 0)
                                                   << qint64(-3);
        // In Sao Paulo's 2018 change, clocks jumped from midnight to 01:00: the day had no midnight.
        QTest::newRow("day without a midnight") << QByteArray("America/Sao_Paulo") << local(2018, 11, 3, 23, 30)
                                                << local(2018, 11, 4, 1, 30) << qint64(1);
        QTest::newRow("UTC") << QByteArray("UTC") << utc(2024, 5, 10, 23, 59) << utc(2024, 5, 11, 0, 0) << qint64(1);
    }

    void countsCalendarDaysInTheLocalZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(qint64, days);
        useTimeZone(zone);
        // Confirms that Qt reports the zone just set, so a row cannot pass under some other zone.
        QCOMPARE(QTimeZone::systemTimeZoneId(), zone);
        QCOMPARE(Date::daysBetween(start, end), days);
        // Swapping the arguments must give the negated count.
        QCOMPARE(Date::daysBetween(end, start), -days);
        // The unqualified daysBetween must agree with Date::daysBetween.
        QCOMPARE(daysBetween(start, end), days);
    }

    void zoneDecidesWhichDayAMomentBelongsTo()
    {
        // The same two UTC moments fall on one local date or on two, depending only on the zone.
        const QDateTime lateEvening = utc(2024, 5, 10, 22, 30);
        const QDateTime nextMorning = utc(2024, 5, 11, 6, 0);
        useTimeZone("Europe/Berlin"); // 00:30 and 08:00 on the 11th
        QCOMPARE(Date::daysBetween(lateEvening, nextMorning), qint64(0));
        useTimeZone("America/New_York"); // 18:30 on the 10th and 02:00 on the 11th
        QCOMPARE(Date::daysBetween(lateEvening, nextMorning), qint64(1));
    }

    void invalidDatesAreNoDaysApart()
    {
        // An invalid QDateTime on either side gives 0, in both orders, rather than a count.
        QCOMPARE(Date::daysBetween(QDateTime(), QDateTime::currentDateTime()), qint64(0));
        QCOMPARE(Date::daysBetween(QDateTime::currentDateTime(), QDateTime()), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestDaysBetween)
#include "tst_daysbetween.moc"
