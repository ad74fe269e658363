#pragma once

#include "core/json/JSON.h"
#include "core/models/VPNRegion.h"

#include <QList>
#include <QString>

#include <optional>

// The ordering rules of the region list: by country name, the optimal region on top,
// and which server of a reply counts as the user's current choice.
class RegionList
{
public:
    RegionList() = delete;

    // "Optimal region" and a line feed: the prefix of the optimal entry's name.
    static QString optimalRegionPrefix();

    // Ascending by country name: Unicode scalar values after canonical composition
    // (NFC), case-sensitive and independent of locale; stable for equal names.
    static void sortByCountryName(QList<VPNRegion> &regions);

    // Index of the first region with the smallest distance (no distance counts as
    // the largest 64-bit value); no value for an empty list.
    static std::optional<qsizetype> optimalIndex(const QList<VPNRegion> &regions);

    // Removes every region sharing the optimal region's id and returns the optimal one,
    // renamed with the prefix; no value (and nothing removed) for an empty list.
    static std::optional<VPNRegion> takeOptimal(QList<VPNRegion> &regions);
    // takeOptimal, then the optimal region at the top. Returns false for an empty list.
    static bool placeOptimalOnTop(QList<VPNRegion> &regions);

    // The element of a region-list reply (in the service's order) whose server is the
    // stored one, else the first element; no value when the reply has no elements.
    static std::optional<JSON> pickServer(const JSON &reply, const std::optional<QString> &storedServer);
};
