/*
 * Static helpers that hold no state. They sort regions by country name, find the nearest region
 * and move it to the top under a prefixed name, and choose a server from a raw reply.
 */
#include "core/controllers/RegionList.h"

#include <algorithm>
#include <limits>
#include <vector>

QString RegionList::optimalRegionPrefix()
{
    return QStringLiteral("Optimal region\n");
}

void RegionList::sortByCountryName(QList<VPNRegion> &regions)
{
    // A key is built once per region and indices are sorted, so each name is normalized only once
    // and each region is moved once.
    struct Keyed {
        QList<uint> key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(regions.size()));
    for (qsizetype i = 0; i < regions.size(); ++i)
        keyed.push_back({regions[i].country_name.normalized(QString::NormalizationForm_C).toUcs4(), i});
    // Compares raw code points. Example: "Zambia" sorts before "austria" because 'Z' (0x5A) is
    // less than 'a' (0x61).
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return std::lexicographical_compare(a.key.cbegin(), a.key.cend(), b.key.cbegin(), b.key.cend());
    });
    QList<VPNRegion> sorted;
    sorted.reserve(regions.size());
    for (const Keyed &k : keyed)
        sorted.append(std::move(regions[k.index]));
    regions = std::move(sorted);
}

std::optional<qsizetype> RegionList::optimalIndex(const QList<VPNRegion> &regions)
{
    if (regions.isEmpty())
        return std::nullopt;
    const auto keyOf = [](const VPNRegion &region) {
        return region.distance.value_or(std::numeric_limits<qint64>::max());
    };
    qsizetype best = 0;
    for (qsizetype i = 1; i < regions.size(); ++i) {
        // Strict less-than keeps the earliest region on ties. Regions with no distance lose to any
        // region that has one.
        if (keyOf(regions[i]) < keyOf(regions[best]))
            best = i;
    }
    return best;
}

std::optional<VPNRegion> RegionList::takeOptimal(QList<VPNRegion> &regions)
{
    const auto index = optimalIndex(regions);
    if (!index)
        return std::nullopt;
    VPNRegion optimal = regions[*index];
    // The optimal entry is copied first, then every entry with its id is removed, duplicates
    // included.
    regions.removeIf([id = optimal.id](const VPNRegion &region) { return region.id == id; });
    optimal.country_name = optimalRegionPrefix() + optimal.country_name;
    return optimal;
}

bool RegionList::placeOptimalOnTop(QList<VPNRegion> &regions)
{
    auto optimal = takeOptimal(regions);
    if (!optimal)
        return false;
    regions.prepend(std::move(*optimal));
    return true;
}

std::optional<JSON> RegionList::pickServer(const JSON &reply, const std::optional<QString> &storedServer)
{
    const QList<JSON> elements = reply.arrayValue();
    if (elements.isEmpty())
        return std::nullopt;
    // An empty stored server counts as none, so the first element is returned.
    if (storedServer && !storedServer->isEmpty()) {
        for (const JSON &element : elements) {
            if (element[QStringLiteral("server_domain")].stringValue() == *storedServer)
                return element;
        }
    }
    return elements.first();
}
