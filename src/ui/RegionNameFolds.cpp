#include "ui/RegionNameFolds.h"

#include <QHash>

namespace {

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

RegionNameFolds::RegionNameFolds(const QList<VPNRegion> &regions, bool turkic)
    : m_turkic(turkic)
{
    // Names beyond ASCII take ICU's folding: each distinct one is folded once.
    QHash<QString, RegionSearch::Folded> unusual;
    auto fold = [&](const QString &name) {
        if (isAscii(name))
            return RegionSearch::fold(name, turkic);
        auto found = unusual.constFind(name);
        if (found == unusual.constEnd())
            found = unusual.insert(name, RegionSearch::fold(name, turkic));
        return *found;
    };
    m_names.reserve(2 * regions.size());
    for (qsizetype i = 0; i < regions.size(); ++i) {
        const VPNRegion &region = regions.at(i);
        // The list is in the order of the country names: a name mostly repeats the one before.
        if (i > 0 && region.country_name == regions.at(i - 1).country_name)
            m_names.append(m_names.at(2 * (i - 1)));
        else
            m_names.append(fold(region.country_name));
        m_names.append(fold(region.city));
    }
}
