/*
 * Checks RegionSearch's matching rule and RegionListModel's filtering, using ICU as the measure of
 * what Unicode defines. The data-driven rows give RegionSearch a term and a QLocale and compare
 * matches() with the expected answer. The list tests check that filter() returns positions in list
 * order and that a term is never found across two names. latinTextFoldsAsUnicodeDefinesIt compares
 * the text and boundaries from RegionSearch::fold with the caseless form and grapheme breaks made
 * by the two ICU helpers below. The model tests change QLocale's default and the list step by
 * step, so their steps only hold in the order written.
 */
#include "ui/RegionListModel.h"
#include "ui/RegionSearch.h"

#include <QtTest>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// A region whose other texts would match the terms of the tests if they were searched.
VPNRegion region(qint64 id, const QString &country, const QString &city)
{
    VPNRegion r;
    r.id = id;
    r.country_name = country;
    r.city = city;
    // The code, short name and continent are the same for every region, and the short name and
    // continent contain "paris". A search that looked at them would keep every region, so
    // regionIsKeptByCountryOrCityInListOrder can show that they are not searched.
    r.country_code = QStringLiteral("XX");
    r.short_name = QStringLiteral("PARIS");
    r.continent = QStringLiteral("Paris");
    return r;
}

// The canonical caseless form by Unicode's definition, NFD(toCasefold(NFD(text))), with
// Turkish lower-casing first under the Turkic rules, made by ICU here.
QString caseless(const QString &text, bool turkic)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    // QString and icu::UnicodeString both hold UTF-16, so the QString's buffer is wrapped as it
    // is, with its length, and no transcoding happens.
    icu::UnicodeString form = nfd->normalize(icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size())), status);
    if (turkic)
        form.toLower(icu::Locale("tr"));
    form.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    // Folding can produce characters that have decompositions, so NFD runs again to reach the
    // canonical caseless form.
    form = nfd->normalize(form, status);
    // getBuffer gives read-only access to form's UTF-16 data. The QString constructor copies it
    // before form goes out of scope.
    return QString(reinterpret_cast<const QChar *>(form.getBuffer()), form.length());
}

// The positions of `text` between two user-perceived characters, by ICU.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The root locale gives ICU's untailored extended grapheme cluster rules. The unique_ptr
    // deletes the iterator when the function returns.
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString source(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    breaks->setText(source);
    QList<qsizetype> positions;
    // first() yields 0 and the loop stops after the position at the text's end, so both ends are
    // in the list. For example, "A\r\nB" gives 0, 1, 3 and 4, because CR LF is one grapheme.
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next())
        positions.append(at);
    return positions;
}

} // namespace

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

        // These are the two case rules exercised. Only tr_TR changes how I, İ, i and ı fold.
        const QString en = QStringLiteral("en_US");
        const QString tr = QStringLiteral("tr_TR");
        QTest::newRow("same case") << "Paris" << "Paris" << en << true;
        QTest::newRow("lower case term") << "Paris" << "paris" << en << true;
        QTest::newRow("upper case term") << "Paris" << "PARIS" << en << true;
        QTest::newRow("inner part") << "Marseille" << "SEIL" << en << true;
        // Accents are significant: the bare o does not match Ö, even though case is ignored.
        QTest::newRow("term without the accent") << QStringLiteral("Österreich") << "osterreich" << en << false;
        QTest::newRow("term with the accent") << QStringLiteral("Österreich") << QStringLiteral("österreich") << en << true;
        QTest::newRow("upper case accented term") << QStringLiteral("Österreich") << QStringLiteral("ÖSTERREICH") << en << true;
        // Text and term are compared after decomposition, so an O followed by a combining
        // diaeresis matches a precomposed ö.
        QTest::newRow("decomposed text, composed term")
            << QStringLiteral("O\u0308sterreich") << QStringLiteral("österreich") << en << true;
        QTest::newRow("composed text, decomposed term")
            << QStringLiteral("São Paulo") << QStringLiteral("sa\u0303o") << en << true;
        // In code units "malmo" is a prefix of the decomposed text. The match would end between
        // the o and its mark, inside one grapheme, so it is rejected.
        QTest::newRow("match ending before a mark") << QStringLiteral("Malmo\u0308") << "malmo" << en << false;
        QTest::newRow("accent missing in the middle") << QStringLiteral("Bogotá") << "bogota" << en << false;
        // Full case folding maps ß to ss, so the two words compare equal.
        QTest::newRow("sharp s against ss") << QStringLiteral("Straße") << "STRASSE" << en << true;
        // A blank is matched like any other character, only where the text has one.
        QTest::newRow("blank term, text with a blank") << "New York" << " " << en << true;
        QTest::newRow("blank term, text without") << "Paris" << " " << en << false;
        QTest::newRow("term not trimmed") << "Paris" << "Paris " << en << false;
        QTest::newRow("two words in another order") << "New York" << "York New" << en << false;
        // An empty term makes matches() false. filter() with a null term keeps every region
        // instead; see regionIsKeptByCountryOrCityInListOrder.
        QTest::newRow("empty term") << "Paris" << "" << en << false;
        // Under the default folding İ becomes i followed by a combining dot. The term's s meets
        // that dot, and the i would also end inside a grapheme.
        QTest::newRow("dotted capital I, English") << QStringLiteral("İstanbul") << "istanbul" << en << false;
        QTest::newRow("dotted capital I, Turkish") << QStringLiteral("İstanbul") << "istanbul" << tr << true;
        QTest::newRow("capital I, English") << "ISPARTA" << "isparta" << en << true;
        QTest::newRow("capital I, Turkish") << "ISPARTA" << "isparta" << tr << false;
        QTest::newRow("dotless i, Turkish") << "ISPARTA" << QStringLiteral("ısparta") << tr << true;

        // A match begins and ends between whole letters: a Hangul syllable is one letter
        // (U+C11D is 서 with a final consonant, and so on), and so is a kana with its sound mark.
        QTest::newRow("Hangul syllable against the syllable with a final consonant")
            << QStringLiteral("\uC11D\uCD08") << QStringLiteral("\uC11C") << en << false;
        // Under NFD each precomposed syllable becomes jamo, so the jamo of 가 are a prefix of those
        // of 각. The grapheme boundary rule is what rejects the match.
        QTest::newRow("Hangul 가 against 각") << QStringLiteral("\uAC01") << QStringLiteral("\uAC00") << en << false;
        QTest::newRow("Hangul whole syllable") << QStringLiteral("\uC11C\uC6B8") << QStringLiteral("\uC11C") << en << true;
        QTest::newRow("Hangul whole word") << QStringLiteral("\uC11C\uC6B8") << QStringLiteral("\uC11C\uC6B8") << en << true;
        QTest::newRow("Hangul syllable inside a word") << QStringLiteral("\uB300\uD55C\uBBFC\uAD6D") << QStringLiteral("\uBBFC") << en << true;
        // These jamo equal the start of the syllable's decomposition, but the match would end
        // inside the syllable's grapheme.
        QTest::newRow("Hangul leading consonant and vowel jamo against a syllable")
            << QStringLiteral("\uC11D") << QStringLiteral("\u1109\u1165") << en << false;
        QTest::newRow("Hangul vowel jamo inside a syllable") << QStringLiteral("\uC11C") << QStringLiteral("\u1165") << en << false;
        // Text written as conjoining jamo and a term written as a precomposed syllable meet after
        // NFD, and the match ends at a grapheme boundary.
        QTest::newRow("Hangul decomposed text, composed term")
            << QStringLiteral("\u1109\u1165\u110B\u116E\u11AF") << QStringLiteral("\uC11C") << en << true;
        QTest::newRow("kana without its voicing mark") << QStringLiteral("\u30AC\u30FC\u30CA") << QStringLiteral("\u30AB") << en << false;
        QTest::newRow("kana with its voicing mark") << QStringLiteral("\u30AC\u30FC\u30CA") << QStringLiteral("\u30AC") << en << true;
        // NFD splits the voiced kana into the base kana and U+3099 in both strings, so they meet.
        QTest::newRow("kana, decomposed voicing mark in the term")
            << QStringLiteral("\u30AC\u30FC\u30CA") << QStringLiteral("\u30AB\u3099") << en << true;
        // Case folding does not map hiragana to katakana, so the two scripts stay distinct.
        QTest::newRow("hiragana against katakana") << QStringLiteral("\u30C8\u30A6\u30AD\u30E7\u30A6") << QStringLiteral("\u3068\u3046") << en << false;
        QTest::newRow("kana word") << QStringLiteral("\u6771\u4EAC \u30C8\u30A6\u30AD\u30E7\u30A6") << QStringLiteral("\u30C8\u30A6") << en << true;
        // A lone combining mark only matches where it starts a grapheme. After the o it sits
        // inside one, while at the start of the text it forms a grapheme of its own.
        QTest::newRow("term of a lone mark inside the text") << QStringLiteral("Malmo\u0308") << QStringLiteral("\u0308") << en << false;
        QTest::newRow("term of a lone mark at the start") << QStringLiteral("\u0308o") << QStringLiteral("\u0308") << en << true;
        QTest::newRow("accented letter at the end") << QStringLiteral("Malmö") << QStringLiteral("MÖ") << en << true;
        // CR LF is one grapheme, so a match may not start at the LF between them.
        QTest::newRow("line feed after a carriage return") << QStringLiteral("A\r\nB") << QStringLiteral("\nb") << en << false;
        QTest::newRow("carriage return and line feed") << QStringLiteral("A\r\nB") << QStringLiteral("\r\nb") << en << true;
    }
    // Each row builds a RegionSearch from its term and locale, then checks matches() on its text.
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
        // The ids differ from the positions, so the comparisons show that filter() returns
        // positions in list order. Region 0 matches by city, 2 by a country that only begins with
        // Paris, and 1 by neither.
        const QList<VPNRegion> regions{region(3, QStringLiteral("United States"), QStringLiteral("Paris")),
                                       region(1, QStringLiteral("France"), QStringLiteral("Lyon")),
                                       region(2, QStringLiteral("Parisia"), QStringLiteral("Ville"))};
        // Neither the short name nor the continent is searched.
        QCOMPARE(RegionSearch(QStringLiteral("paris")).filter(regions), (QList<qsizetype>{0, 2}));
        // A null term keeps all three positions.
        QCOMPARE(RegionSearch(QString()).filter(regions), (QList<qsizetype>{0, 1, 2}));
        // filtered() returns the regions themselves, not positions, so the kept region is checked
        // by its id.
        QCOMPARE(RegionSearch::filtered(regions, QStringLiteral("LYON")).size(), 1);
        QCOMPARE(RegionSearch::filtered(regions, QStringLiteral("LYON")).first().id, 1);
    }

    // Every letter below U+0250, alone and between others, and Latin text with combining
    // marks, under both case rules: its caseless form and the boundaries between its
    // graphemes are Unicode's.
    void latinTextFoldsAsUnicodeDefinesIt()
    {
        QStringList texts;
        // Each code unit from space up to U+024F is tried alone, and after a capital I, which
        // probes the Turkic rules. It is also paired with a letter counted down from U+024F: c =
        // 0x20 pairs with 0x24F, and c = 0x24F with 0x20.
        for (char16_t c = 0x20; c < 0x250; ++c) {
            if (c == 0x7F)
                continue;
            texts << QString(QChar(c)) << QStringLiteral("I") + QChar(c) + QStringLiteral("x") + QChar(char16_t(0x24F - (c - 0x20)));
        }
        texts << QStringLiteral("A\r\nB") << QStringLiteral("\u00C5ngstr\u00F6m \u0130stanbul Isparta")
              << QStringLiteral("\tI\u00AD\u00E9") << QStringLiteral("\u01C4\u01C5\u01C6 \u0149 \u00DF \u1E9E")
              << QStringLiteral("\t\u0301x") << QStringLiteral("\r\u0301\n") << QStringLiteral("\u00AD\u0308")
              << QStringLiteral("o\u0308\u0323") << QStringLiteral("I\u0307 i\u0307 \u0130\u0301") << QStringLiteral("\u0301");
        for (bool turkic : {false, true}) {
            for (const QString &text : std::as_const(texts)) {
                const RegionSearch::Folded folded = RegionSearch::fold(text, turkic);
                const QString expected = caseless(text, turkic);
                // The folded text must equal ICU's caseless form exactly, and a mismatch reports
                // the input and fold's output.
                QVERIFY2(folded.text == expected, qPrintable(text + QStringLiteral(" -> ") + folded.text));
                const QList<qsizetype> boundaries = graphemeBoundaries(expected);
                // Every position from 0 up to the length, both ends included, must be a boundary
                // in fold's result exactly when ICU reports one.
                for (qsizetype at = 0; at <= expected.size(); ++at)
                    QVERIFY2(folded.isBoundary(at) == boundaries.contains(at), qPrintable(text + QStringLiteral(" at ") + QString::number(at)));
            }
        }
    }

    // The list's names are searched in one pass over all of them: a term is found within one
    // name, never across a country name and a city or two regions.
    void listSearchKeepsMatchesWithinOneName_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QList<qsizetype>>("kept");
        QTest::newRow("end of a country and start of its city") << "ndl" << QList<qsizetype>{};
        QTest::newRow("end of a city and the next country") << "yfr" << QList<qsizetype>{};
        QTest::newRow("a whole city") << "lyon" << QList<qsizetype>{1};
        // Three regions have France as their country. Each is kept once, not once per occurrence
        // of the name.
        QTest::newRow("repeated country, each region once") << "france" << QList<qsizetype>{0, 1, 2};
        // "land" ends the countries Iceland and Netherlands and the city Oakland, so three
        // different names are hit.
        QTest::newRow("the country of one, the city of another") << "land" << QList<qsizetype>{3, 4, 5};
        // Region 6's city is "Malmö o" with a decomposed mark. Its first o carries the diaeresis
        // and cannot match alone, but the later lone o does. Regions 1, 2, 5 and 7 have a plain o
        // of their own.
        QTest::newRow("first occurrence inside a mark, a later one whole") << QStringLiteral("o") << QList<qsizetype>{1, 2, 5, 6, 7};
        // Region 6's only m is followed by the o that carries the mark, so that region is dropped.
        QTest::newRow("letters whose only occurrence carries a mark") << QStringLiteral("mo") << QList<qsizetype>{};
        QTest::newRow("letter with its mark") << QStringLiteral("m\u00F6") << QList<qsizetype>{6};
        // Region 7's empty country does not keep its city from being searched.
        QTest::newRow("city after an empty country") << "nowhere" << QList<qsizetype>{7};
        // Region 8's country holds CR LF, and a match starting at its LF would fall inside that
        // grapheme.
        QTest::newRow("line feed inside CR LF") << "\nb" << QList<qsizetype>{};
        QTest::newRow("CR LF") << "\r\nb" << QList<qsizetype>{8};
    }
    void listSearchKeepsMatchesWithinOneName()
    {
        QFETCH(QString, term);
        QFETCH(QList<qsizetype>, kept);
        const QList<VPNRegion> regions{
            region(0, QStringLiteral("France"), QStringLiteral("Paris")),
            region(1, QStringLiteral("France"), QStringLiteral("Lyon")),
            region(2, QStringLiteral("France"), QStringLiteral("Bordeaux")),
            region(3, QStringLiteral("Iceland"), QStringLiteral("Reykjavik")),
            region(4, QStringLiteral("Netherlands"), QStringLiteral("Amsterdam")),
            region(5, QStringLiteral("United States"), QStringLiteral("Oakland")),
            region(6, QStringLiteral("Sweden"), QStringLiteral("Malmo\u0308 o")),
            region(7, QString(), QStringLiteral("Nowhere")),
            region(8, QStringLiteral("A\r\nB"), QString()),
        };
        // Every row searches this same list under English case rules.
        QCOMPARE(RegionSearch(term, QLocale(QStringLiteral("en_US"))).filter(regions), kept);
    }

    // The model folds the names once for the terms that follow: a new list, or a locale with
    // other case rules, is folded anew.
    void listModelSearchesTheCurrentListUnderTheCurrentLocale()
    {
        auto shownIds = [](const RegionListModel &model) {
            QList<qint64> ids;
            for (int row = 0; row < model.rowCount(); ++row)
                ids.append(model.regionAt(row).id);
            return ids;
        };
        // The model follows QLocale's default, which is saved here and restored after the Turkish
        // part.
        const QLocale before;
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        RegionListModel model;
        model.setRegions({region(1, QStringLiteral("France"), QStringLiteral("Paris")),
                          region(2, QStringLiteral("T\u00FCrkiye"), QStringLiteral("\u0130stanbul")),
                          region(3, QStringLiteral("Turkey"), QStringLiteral("ISPARTA"))});
        // "par" is part of Paris and of ISPARTA, both of them cities.
        model.setSearchTerm(QStringLiteral("par"));
        QCOMPARE(shownIds(model), (QList<qint64>{1, 3}));
        // Under English rules İ folds to i with a dot, so "istanbul" finds nothing, while ISPARTA
        // folds to isparta and is found next.
        model.setSearchTerm(QStringLiteral("istanbul"));
        QCOMPARE(shownIds(model), (QList<qint64>{}));
        model.setSearchTerm(QStringLiteral("isparta"));
        QCOMPARE(shownIds(model), (QList<qint64>{3}));

        QLocale::setDefault(QLocale(QStringLiteral("tr_TR")));
        model.setSearchTerm(QStringLiteral("istanbul"));
        QCOMPARE(shownIds(model), (QList<qint64>{2}));
        model.setSearchTerm(QStringLiteral("isparta"));
        QCOMPARE(shownIds(model), (QList<qint64>{}));
        QLocale::setDefault(before);

        // The new list keeps the term "isparta", which none of its names contain, so it shows
        // nothing until a new term is set.
        model.setRegions({region(4, QStringLiteral("Germany"), QStringLiteral("Berlin")),
                          region(5, QStringLiteral("France"), QStringLiteral("Lyon"))});
        QCOMPARE(shownIds(model), (QList<qint64>{}));
        model.setSearchTerm(QStringLiteral("LYON"));
        QCOMPARE(shownIds(model), (QList<qint64>{5}));
        // A null term shows the whole list in its order.
        model.setSearchTerm(QString());
        QCOMPARE(shownIds(model), (QList<qint64>{4, 5}));
    }

    // The names of a list are folded on a later turn of the event loop: a list replaced
    // before then is the one searched, and a term typed before then finds the same regions.
    void listModelFoldsTheListThatIsShown()
    {
        RegionListModel model;
        auto shownIds = [&] {
            QList<qint64> ids;
            for (int row = 0; row < model.rowCount(); ++row)
                ids.append(model.regionAt(row).id);
            return ids;
        };
        // "SÃO" folds to the same form as the city's "São", so the region is found.
        model.setRegions({region(5, QStringLiteral("Brazil"), QStringLiteral("S\u00E3o Paulo"))});
        model.setSearchTerm(QStringLiteral("S\u00C3O"));
        QCOMPARE(shownIds(), (QList<qint64>{5}));
        model.setSearchTerm(QString());
        // Two lists replace each other before the event loop runs. Only the last one, with Lisboa,
        // may be searched.
        model.setRegions({region(6, QStringLiteral("Brazil"), QStringLiteral("S\u00E3o Paulo"))});
        model.setRegions({region(7, QStringLiteral("Portugal"), QStringLiteral("Lisboa"))});
        // Lets the deferred folding of the last list run.
        QCoreApplication::processEvents();
        model.setSearchTerm(QStringLiteral("PORTUGAL"));
        QCOMPARE(shownIds(), (QList<qint64>{7}));
        // The São Paulo list was replaced, so its city is no longer found.
        model.setSearchTerm(QStringLiteral("s\u00E3o"));
        QCOMPARE(shownIds(), (QList<qint64>{}));
    }
};

// Generates main(), which runs each private slot in declaration order, with one run per row of its
// _data slot.
QTEST_MAIN(TstRegionSearch)
#include "tst_region_search.moc"
