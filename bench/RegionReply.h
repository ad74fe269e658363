/*
 * Builds a JSON array of `count` region objects whose every field is computed from the region's
 * index, so equal counts always give the same bytes, and returns it as compact JSON text in a
 * QByteArray.
 */
#pragma once

// A region-list reply of the service's shape with `count` regions, for the benchmarks.
#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>

namespace RegionReply {

// A count of zero or below skips the loop and yields "[]".
inline QByteArray make(int count)
{
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The ip's last two parts come from the index: i = 300 gives 198.51.1.44.
        nlohmann::json region = {
            {"id", 100000 + i},
            {"is_streaming", i % 3 == 0},
            {"is_free", i % 7 == 0},
            {"is_alive", i % 11 != 0},
            {"server_domain", "node-" + n + ".vpn.example.net"},
            {"city", "City " + n},
            {"country_code", i % 2 ? "DE" : "US"},
            {"is_p2p", i % 5 == 0},
            {"ip", "198.51." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256)},
            {"load_percentage", i % 100},
            {"country_name", "Country " + std::to_string(i % 190)},
            {"is_nearest", i == 0},
            {"location", {{"latitude", -60.0 + (i % 1200) * 0.1}, {"longitude", -179.5 + (i % 3590) * 0.1}}},
            {"short_name", "R" + n},
            {"continent", "Europe"},
            {"region_name", "Province " + n},
        };
        // Every fourth region, index 0 included, has no "distance" key; index 5 gets 15.
        if (i % 4 != 0)
            region["distance"] = 10 + i;
        list.push_back(std::move(region));
    }
    return QByteArray::fromStdString(list.dump());
}

} // namespace RegionReply
