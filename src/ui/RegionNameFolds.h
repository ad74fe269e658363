#pragma once

#include "ui/RegionSearch.h"

#include <QList>

// The caseless forms of a region list's country names and cities (RegionSearch::fold), made
// once when the list is searched and reused for every term typed until the list changes.
// A name that occurs more than once is folded once.
class RegionNameFolds
{
public:
    RegionNameFolds() = default;
    RegionNameFolds(const QList<VPNRegion> &regions, bool turkic);

    // Whether the forms follow the Turkic case rules (RegionSearch::turkic()).
    bool turkic() const { return m_turkic; }
    // The number of regions.
    qsizetype size() const { return m_names.size() / 2; }

    const RegionSearch::Folded &countryName(qsizetype region) const { return m_names.at(2 * region); }
    const RegionSearch::Folded &city(qsizetype region) const { return m_names.at(2 * region + 1); }

private:
    QList<RegionSearch::Folded> m_names; // country name and city of each region
    bool m_turkic = false;
};
