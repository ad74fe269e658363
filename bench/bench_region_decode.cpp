// Decoding a region-list reply into records (VPNRegion::decodeList of the reply's bytes)
// against nlohmann's bare parse of the same bytes, at 50 regions (the service's list) and at
// 10,000; and the controller's path, the decoding of the reply's already parsed document,
// against the same parse. Pairs alternate in one run; the ratios are printed last
// (goal: the decoding within 1.2x of the parse).
//   build/release/bench/bench_region_decode [pairs]
#include "PairedRuns.h"
#include "RegionReply.h"

#include "core/json/JSON.h"
#include "core/models/VPNRegion.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kGoal = 1.2;

bool decodes(const QByteArray &bytes, int count)
{
    const auto result = VPNRegion::decodeList(bytes);
    return result.ok() && result.regions.size() == count;
}

} // namespace

int main(int argc, char **argv)
{
    const int pairs = PairedRuns::pairs(argc, argv, 30);
    PairedRuns runs;
    for (const int count : {50, 10000}) {
        const QByteArray bytes = RegionReply::make(count);
        if (!decodes(bytes, count)) {
            std::fprintf(stderr, "bench_region_decode: the reply of %d regions does not decode\n", count);
            return 1;
        }
        // Each measure lasts some tens of milliseconds.
        const int repeat = count < 1000 ? 200 : 1;
        const std::string size = std::to_string(count) + " regions";
        auto parse = [&] {
            return PairedRuns::seconds([&] {
                auto document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
                if (!document.is_array())
                    std::abort();
            }, repeat) * 1000 / repeat;
        };
        runs.measure("decode of the reply's bytes, " + size, "nlohmann::json::parse", "ms", pairs, [&] {
            return PairedRuns::seconds([&] {
                if (VPNRegion::decodeList(bytes).regions.size() != count)
                    std::abort();
            }, repeat) * 1000 / repeat;
        }, parse, kGoal);
        const JSON document = *JSON::parse(bytes);
        runs.measure("decode of the parsed document (the controller's path, after the client's parse), " + size,
                     "nlohmann::json::parse", "ms", pairs, [&] {
            return PairedRuns::seconds([&] {
                if (VPNRegion::decodeList(document).regions.size() != count)
                    std::abort();
            }, repeat) * 1000 / repeat;
        }, parse);
    }
    runs.printRatios();
    return runs.complete() ? 0 : 1;
}
