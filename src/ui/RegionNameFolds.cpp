#include "ui/RegionNameFolds.h"

#include <QHash>

RegionNameFolds::RegionNameFolds(const QList<VPNRegion> &regions, bool turkic)
    : m_turkic(turkic)
{
    // Country names repeat: each distinct name is folded once, and its form shared.
    QHash<QString, RegionSearch::Folded> made;
    auto folded = [&](const QString &name) {
        auto found = made.constFind(name);
        if (found == made.constEnd())
            found = made.insert(name, RegionSearch::fold(name, turkic));
        return *found;
    };
    m_names.reserve(2 * regions.size());
    for (const VPNRegion &region : regions) {
        m_names.append(folded(region.country_name));
        m_names.append(folded(region.city));
    }
}
