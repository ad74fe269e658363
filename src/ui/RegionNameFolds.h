#pragma once

#include "ui/RegionSearch.h"

#include <QBitArray>
#include <QList>
#include <QString>

// The caseless forms of a region list's country names and cities (RegionSearch::fold), made
// once for a list and reused for every term typed until the list changes. They lie one after
// the other in one text, region by region, the country name before the city, so that a term
// is looked for in one pass over that text. A name beyond ASCII that occurs more than once
// is folded once.
class RegionNameFolds
{
public:
    RegionNameFolds() = default;
    RegionNameFolds(const QList<VPNRegion> &regions, bool turkic);

    // Whether the forms follow the Turkic case rules (RegionSearch::turkic()).
    bool turkic() const { return m_turkic; }
    // The number of regions.
    qsizetype size() const { return m_starts.size() / 2; }

    // Every region's country name and city folded, one after the other: the fields of region
    // r are 2r (its country name) and 2r + 1 (its city).
    const QString &text() const { return m_text; }
    // Where a field begins in text(); field 2 * size() begins at the end of the text.
    qsizetype fieldStart(qsizetype field) const { return field < m_starts.size() ? m_starts.at(field) : m_text.size(); }
    // Whether a position of text() lies between two graphemes; the start and the end of each
    // field do.
    bool isBoundary(qsizetype at) const { return at >= m_inside.size() || !m_inside.testBit(at); }

private:
    QString m_text;
    QList<qsizetype> m_starts; // where each field begins
    QBitArray m_inside;        // the positions of text() inside a grapheme
    bool m_turkic = false;
};
