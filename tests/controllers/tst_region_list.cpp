/*
 * Tests the static RegionList helpers that order VPN regions and choose among them: sorting by
 * country name, finding the region with the smallest distance, moving it to the top under a fixed
 * prefix, and picking a server from a parsed reply. The helpers in the anonymous namespace build
 * VPNRegion records and read back their names or ids, so each expectation compares a plain list.
 * Ties in distance go to the earlier entry, so tests that depend on name order sort the list
 * first.
 */
#include "core/controllers/RegionList.h"

#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Builds a region with only the fields these tests read; distance defaults to none and the server
// domain to a null string.
VPNRegion region(qint64 id, const QString &name, std::optional<qint64> distance = std::nullopt,
                 const QString &server = QString())
{
    VPNRegion r;
    r.id = id;
    r.country_name = name;
    r.distance = distance;
    r.server_domain = server;
    return r;
}

QStringList names(const QList<VPNRegion> &regions)
{
    QStringList result;
    for (const VPNRegion &r : regions)
        result.append(r.country_name);
    return result;
}

// Ids tell regions apart where names repeat or gain the prefix.
QList<qint64> ids(const QList<VPNRegion> &regions)
{
    QList<qint64> result;
    for (const VPNRegion &r : regions)
        result.append(r.id);
    return result;
}

// Largest qint64, used to test how a maximal distance compares with a missing one.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// Fourteen letters and a space plus the newline make the 15 characters checked below.
const QString kPrefix = QStringLiteral("Optimal region\n");
} // namespace

class TestRegionList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void prefixIsFifteenCharacters()
    {
        QCOMPARE(RegionList::optimalRegionPrefix(), QStringLiteral("Optimal region\n"));
        QCOMPARE(RegionList::optimalRegionPrefix().size(), 15);
    }

    void sortsByScalarValuesAfterComposition_data()
    {
        // Names are ordered by Unicode scalar value after composition, not by locale: Z (U+005A)
        // comes before a (U+0061), which comes before Ö (U+00D6).
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("upper case before lower, non-ASCII last")
            << QStringList{QStringLiteral("\u00D6sterreich"), QStringLiteral("albania"), QStringLiteral("Zambia")}
            << QStringList{QStringLiteral("Zambia"), QStringLiteral("albania"), QStringLiteral("\u00D6sterreich")};
        // "O" + combining diaeresis composes to U+00D6 and sorts with it, after "Zambia".
        QTest::newRow("decomposed name composes first")
            << QStringList{QStringLiteral("O\u0308sterreich"), QStringLiteral("Zambia")}
            << QStringList{QStringLiteral("Zambia"), QStringLiteral("O\u0308sterreich")};
        // A character beyond the BMP sorts after U+FFFD even though its UTF-16 starts with a lower unit.
        QTest::newRow("supplementary plane after BMP")
            << QStringList{QStringLiteral("\U0001F600"), QStringLiteral("\uFFFD")}
            << QStringList{QStringLiteral("\uFFFD"), QStringLiteral("\U0001F600")};
        // A name that is a prefix of another sorts before it.
        QTest::newRow("prefix sorts first") << QStringList{QStringLiteral("Ab"), QStringLiteral("A")}
                                            << QStringList{QStringLiteral("A"), QStringLiteral("Ab")};
    }
    void sortsByScalarValuesAfterComposition()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QList<VPNRegion> regions;
        // Ids 1, 2, 3 follow the input order, so each region is distinct.
        for (qsizetype i = 0; i < input.size(); ++i)
            regions.append(region(i + 1, input[i]));
        RegionList::sortByCountryName(regions);
        QCOMPARE(names(regions), expected);
    }

    void sortKeepsReplyOrderForEqualNames()
    {
        QList<VPNRegion> regions{region(3, QStringLiteral("Germany")), region(1, QStringLiteral("Austria")),
                                 region(2, QStringLiteral("Germany")), region(4, QStringLiteral("Germany"))};
        RegionList::sortByCountryName(regions);
        // Austria moves ahead, and the three Germany records keep their input order 3, 2, 4, so
        // the sort is stable.
        QCOMPARE(ids(regions), (QList<qint64>{1, 3, 2, 4}));
    }

    void optimalRegionIsFirstWithSmallestDistance_data()
    {
        // Each row gives an already sorted list and the index optimalIndex should return for it.
        QTest::addColumn<QList<VPNRegion>>("sorted");
        QTest::addColumn<qsizetype>("expected");
        // Equal distances of 5: the earlier index wins.
        QTest::newRow("tie goes to the earlier name")
            << QList<VPNRegion>{region(2, QStringLiteral("a"), 5), region(1, QStringLiteral("b"), 5), region(3, QStringLiteral("c"))}
            << qsizetype(0);
        QTest::newRow("no distances: first region")
            << QList<VPNRegion>{region(1, QStringLiteral("a")), region(2, QStringLiteral("b"))} << qsizetype(0);
        // Distances are compared as signed values, so -7 beats 0 and 1.
        QTest::newRow("negative beats positive")
            << QList<VPNRegion>{region(1, QStringLiteral("a"), 1), region(2, QStringLiteral("b"), -7), region(3, QStringLiteral("c"), 0)}
            << qsizetype(1);
        // A missing distance is expected to rank the same as the largest qint64; in either order
        // the first of the two wins.
        QTest::newRow("largest value ties with no distance")
            << QList<VPNRegion>{region(1, QStringLiteral("a")), region(2, QStringLiteral("b"), kMax)} << qsizetype(0);
        QTest::newRow("largest value first in order wins the tie")
            << QList<VPNRegion>{region(1, QStringLiteral("a"), kMax), region(2, QStringLiteral("b"))} << qsizetype(0);
        // The smallest distance is found anywhere in the list, here 12 at index 2; the missing
        // distance in between does not count as small.
        QTest::newRow("smallest anywhere")
            << QList<VPNRegion>{region(1, QStringLiteral("a"), 90), region(2, QStringLiteral("b")), region(3, QStringLiteral("c"), 12)}
            << qsizetype(2);
    }
    void optimalRegionIsFirstWithSmallestDistance()
    {
        QFETCH(QList<VPNRegion>, sorted);
        QFETCH(qsizetype, expected);
        QCOMPARE(RegionList::optimalIndex(sorted), std::optional<qsizetype>(expected));
    }

    void emptyListHasNoOptimalRegion()
    {
        QList<VPNRegion> regions;
        // An empty list yields no index, placeOptimalOnTop reports false, and the list stays
        // empty.
        QCOMPARE(RegionList::optimalIndex(regions), std::optional<qsizetype>());
        QVERIFY(!RegionList::placeOptimalOnTop(regions));
        QVERIFY(regions.isEmpty());
    }

    void optimalRegionMovesToTopWithPrefix()
    {
        // b (5), a (5), c (none) sorted: a, b, c; a is optimal.
        QList<VPNRegion> regions{region(2, QStringLiteral("b"), 5), region(1, QStringLiteral("a"), 5), region(3, QStringLiteral("c"))};
        // Sorting gives a, b, c; a ties b on 5 and comes first, so it takes the prefix and keeps
        // its distance.
        RegionList::sortByCountryName(regions);
        QVERIFY(RegionList::placeOptimalOnTop(regions));
        QCOMPARE(names(regions), (QStringList{kPrefix + QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(regions.first().distance, std::optional<qint64>(5));
    }

    void everyRecordWithTheOptimalIdLeavesTheList()
    {
        QList<VPNRegion> regions{region(7, QStringLiteral("a"), 1), region(8, QStringLiteral("b"), 9), region(7, QStringLiteral("c"), 40)};
        // The optimal region, a with distance 1, has id 7; c shares that id and is dropped,
        // leaving the prefixed a and then b, ids 7 and 8.
        QVERIFY(RegionList::placeOptimalOnTop(regions));
        QCOMPARE(ids(regions), (QList<qint64>{7, 8}));
        QCOMPARE(regions.first().country_name, kPrefix + QStringLiteral("a"));
    }

    void oneRegionBecomesTheOptimalEntry()
    {
        QList<VPNRegion> regions{region(4, QStringLiteral("Chile"))};
        // A single region is its own optimal entry and takes the prefix.
        QVERIFY(RegionList::placeOptimalOnTop(regions));
        QCOMPARE(names(regions), QStringList{kPrefix + QStringLiteral("Chile")});
    }

    void serverPickFollowsTheReplyOrder_data()
    {
        // Each row parses the reply and expects the id of the element that pickServer chooses for
        // the stored server domain.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<qint64>("expectedId");
        const QByteArray reply = R"([{"id":5,"server_domain":"x"},{"id":6,"server_domain":"y"},{"id":7,"server_domain":"y"}])";
        // y is shared by ids 6 and 7; the first in reply order, 6, is expected.
        QTest::newRow("stored server shared by two: first in reply order") << reply << std::optional<QString>(QStringLiteral("y")) << qint64(6);
        QTest::newRow("stored server absent from reply: first element") << reply << std::optional<QString>(QStringLiteral("z")) << qint64(5);
        QTest::newRow("nothing stored: first element") << reply << std::optional<QString>() << qint64(5);
        // An absent, unknown or empty stored domain falls back to the first element, id 5.
        QTest::newRow("empty stored server: first element") << reply << std::optional<QString>(QString()) << qint64(5);
        // An element without an id is still picked, and reading its id is expected to give 0.
        QTest::newRow("element without id picks 0") << QByteArray(R"([{"server_domain":"x"}])") << std::optional<QString>() << qint64(0);
    }
    void serverPickFollowsTheReplyOrder()
    {
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<QString>, stored);
        QFETCH(qint64, expectedId);
        // JSON::parse is dereferenced directly, as each reply in the rows is well-formed JSON.
        const auto pick = RegionList::pickServer(*JSON::parse(reply), stored);
        QVERIFY(pick);
        QCOMPARE((*pick)[QStringLiteral("id")].intValue(), expectedId);
    }

    void noPickFromAnEmptyOrNonArrayReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("error object") << QByteArray(R"({"code":"E0112"})");
    }
    void noPickFromAnEmptyOrNonArrayReply()
    {
        QFETCH(QByteArray, reply);
        // Even with a stored domain, an empty array or a reply that is not an array gives no pick.
        QVERIFY(!RegionList::pickServer(*JSON::parse(reply), QStringLiteral("x")));
    }
};

// Runs the tests under a QCoreApplication without a GUI; the moc include is needed for the
// Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestRegionList)
#include "tst_region_list.moc"
