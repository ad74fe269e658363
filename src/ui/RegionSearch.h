#pragma once

#include "core/models/VPNRegion.h"

#include <QList>
#include <QLocale>
#include <QString>

// The region list's search rule. A region is kept when the term is empty, or when its
// country name or its city contains the term: case-insensitive under the locale's case
// rules (Turkic dotted and dotless i), canonically equivalent forms match ("o" + U+0308 is
// "ö"), accents and other marks are significant ("osterreich" does not find "Österreich"),
// a match never ends inside a letter with its marks, and the term is used as typed (not
// trimmed, not split into words). Kept regions keep their order.
//
// The term is prepared once; matches() is then one linear pass over the text, with a plain
// ASCII pass when both sides are ASCII.
class RegionSearch
{
public:
    explicit RegionSearch(const QString &term, const QLocale &locale = QLocale());

    const QString &term() const { return m_term; }

    // Whether `text` contains the term by the rule above. An empty term is contained nowhere.
    bool matches(QStringView text) const;
    // Whether the region is kept: an empty term keeps all, else its country name or city matches.
    bool keeps(const VPNRegion &region) const;

    // The positions in `regions` of the kept regions, in list order.
    QList<qsizetype> filter(const QList<VPNRegion> &regions) const;
    // The kept regions themselves, in list order.
    static QList<VPNRegion> filtered(const QList<VPNRegion> &regions, const QString &term,
                                     const QLocale &locale = QLocale());

private:
    // The caseless, canonically decomposed form of a text.
    QString fold(QStringView text) const;
    bool foldedContains(QStringView folded) const;

    QString m_term;
    QString m_foldedTerm;
    bool m_turkic = false;
    bool m_asciiTerm = false;
    bool m_termStartsWithMark = false;
};
