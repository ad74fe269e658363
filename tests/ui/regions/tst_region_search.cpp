#include "ui/RegionSearch.h"

#include <QtTest>

// The search rule on its own: which texts contain which terms, under which locale.
class TstRegionSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void containmentIgnoresCaseButNotAccents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("contained");

        const QString en = QStringLiteral("en_US");
        const QString tr = QStringLiteral("tr_TR");
        QTest::newRow("same case") << "Paris" << "Paris" << en << true;
        QTest::newRow("lower case term") << "Paris" << "paris" << en << true;
        QTest::newRow("upper case term") << "Paris" << "PARIS" << en << true;
        QTest::newRow("inner part") << "Marseille" << "SEIL" << en << true;
        QTest::newRow("term without the accent") << QStringLiteral("Österreich") << "osterreich" << en << false;
        QTest::newRow("term with the accent") << QStringLiteral("Österreich") << QStringLiteral("österreich") << en << true;
        QTest::newRow("upper case accented term") << QStringLiteral("Österreich") << QStringLiteral("ÖSTERREICH") << en << true;
        QTest::newRow("decomposed text, composed term")
            << QStringLiteral("O\u0308sterreich") << QStringLiteral("österreich") << en << true;
        QTest::newRow("composed text, decomposed term")
            << QStringLiteral("São Paulo") << QStringLiteral("sa\u0303o") << en << true;
        QTest::newRow("match ending before a mark") << QStringLiteral("Malmo\u0308") << "malmo" << en << false;
        QTest::newRow("accent missing in the middle") << QStringLiteral("Bogotá") << "bogota" << en << false;
        QTest::newRow("sharp s against ss") << QStringLiteral("Straße") << "STRASSE" << en << true;
        QTest::newRow("blank term, text with a blank") << "New York" << " " << en << true;
        QTest::newRow("blank term, text without") << "Paris" << " " << en << false;
        QTest::newRow("term not trimmed") << "Paris" << "Paris " << en << false;
        QTest::newRow("two words in another order") << "New York" << "York New" << en << false;
        QTest::newRow("empty term") << "Paris" << "" << en << false;
        QTest::newRow("dotted capital I, English") << QStringLiteral("İstanbul") << "istanbul" << en << false;
        QTest::newRow("dotted capital I, Turkish") << QStringLiteral("İstanbul") << "istanbul" << tr << true;
        QTest::newRow("capital I, English") << "ISPARTA" << "isparta" << en << true;
        QTest::newRow("capital I, Turkish") << "ISPARTA" << "isparta" << tr << false;
        QTest::newRow("dotless i, Turkish") << "ISPARTA" << QStringLiteral("ısparta") << tr << true;
    }
    void containmentIgnoresCaseButNotAccents()
    {
        QFETCH(QString, text);
        QFETCH(QString, term);
        QFETCH(QString, locale);
        QFETCH(bool, contained);
        QCOMPARE(RegionSearch(term, QLocale(locale)).matches(text), contained);
    }

    void regionIsKeptByCountryOrCityInListOrder()
    {
        auto region = [](qint64 id, const QString &country, const QString &city) {
            VPNRegion r;
            r.id = id;
            r.country_name = country;
            r.city = city;
            r.country_code = QStringLiteral("XX");
            r.short_name = QStringLiteral("PARIS");
            r.continent = QStringLiteral("Paris");
            return r;
        };
        const QList<VPNRegion> regions{region(3, QStringLiteral("United States"), QStringLiteral("Paris")),
                                       region(1, QStringLiteral("France"), QStringLiteral("Lyon")),
                                       region(2, QStringLiteral("Parisia"), QStringLiteral("Ville"))};
        // Neither the short name nor the continent is searched.
        QCOMPARE(RegionSearch(QStringLiteral("paris")).filter(regions), (QList<qsizetype>{0, 2}));
        QCOMPARE(RegionSearch(QString()).filter(regions), (QList<qsizetype>{0, 1, 2}));
        QCOMPARE(RegionSearch::filtered(regions, QStringLiteral("LYON")).size(), 1);
        QCOMPARE(RegionSearch::filtered(regions, QStringLiteral("LYON")).first().id, 1);
    }
};

QTEST_MAIN(TstRegionSearch)
#include "tst_region_search.moc"
