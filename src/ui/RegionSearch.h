#pragma once

#include "core/models/VPNRegion.h"

#include <QBitArray>
#include <QList>
#include <QLocale>
#include <QString>

class RegionNameFolds;

// The region list's search rule. A region is kept when the term is empty, or when its
// country name or its city contains the term: case-insensitive under the locale's case
// rules (Turkic dotted and dotless i), canonically equivalent forms match ("o" + U+0308 is
// "ö"), accents and other marks are significant ("osterreich" does not find "Österreich"),
// a match begins and ends on boundaries between user-perceived characters (graphemes), so
// it never ends inside a letter with its marks nor inside a Hangul syllable ("서" does not
// find "석"), and the term is used as typed (not trimmed, not split into words). Kept
// regions keep their order.
//
// The term is prepared once; each text is compared in its caseless form, made at each call,
// or once per region list with RegionNameFolds (whose one text is then searched in one pass).
class RegionSearch
{
public:
    explicit RegionSearch(const QString &term, const QLocale &locale = QLocale());

    const QString &term() const { return m_term; }
    // Whether the locale's case rules are the Turkic ones (I and ı, İ and i).
    bool turkic() const { return m_turkic; }
    static bool isTurkic(const QLocale &locale);

    // Whether `text` contains the term by the rule above. An empty term is contained nowhere.
    bool matches(QStringView text) const;
    // Whether the region is kept: an empty term keeps all, else its country name or city matches.
    bool keeps(const VPNRegion &region) const;

    // The positions in `regions` of the kept regions, in list order.
    QList<qsizetype> filter(const QList<VPNRegion> &regions) const;
    // The same, over the caseless names of a list made beforehand (under the same case rules).
    QList<qsizetype> filter(const RegionNameFolds &names) const;
    // The kept regions themselves, in list order.
    static QList<VPNRegion> filtered(const QList<VPNRegion> &regions, const QString &term,
                                     const QLocale &locale = QLocale());

    // A text in its caseless, canonically decomposed form, with the grapheme boundaries of
    // that form.
    struct Folded {
        QString text;
        // One bit per position of `text` and one for its end; empty when every position is a
        // boundary but the one between a CR and an LF (text of letters below U+0300).
        QBitArray boundaries;

        bool isBoundary(qsizetype at) const
        {
            if (!boundaries.isEmpty())
                return boundaries.testBit(at);
            return at == 0 || at >= text.size() || text.at(at - 1) != u'\r' || text.at(at) != u'\n';
        }
    };
    static Folded fold(QStringView text, bool turkic);
    // Appends fold(text).text to `out`, and the positions of `out` that are no grapheme
    // boundary to `inside` (in ascending order), when `text` lies below U+0250 and has no
    // combining mark (ASCII and Latin letters: the caseless forms of its characters, each
    // asked of ICU once, joined); else appends nothing and returns false.
    static bool appendLatinFold(QString &out, QList<qsizetype> &inside, QStringView text, bool turkic);

private:
    bool contains(const Folded &text) const;
    static char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

    QString m_term;
    QString m_foldedTerm;
    bool m_turkic = false;
};
