// The ordering work of one region-list reply on the main thread, after decoding: the name
// order and the optimal region on top (RegionList), over 10,000 decoded regions, against
// nlohmann's bare parse of the reply's bytes, in pairs alternated in one run; the ratio is
// printed last (goal: the ordering costs less than the parse).
//   build/release/bench/bench_load_regions [pairs]
#include "PairedRuns.h"
#include "RegionReply.h"

#include "core/controllers/RegionList.h"
#include "core/models/VPNRegion.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int pairs = PairedRuns::pairs(argc, argv, 30);
    const QByteArray bytes = RegionReply::make(10000);
    const QList<VPNRegion> decoded = VPNRegion::decodeList(bytes).regions;
    if (decoded.size() != 10000) {
        std::fprintf(stderr, "bench_load_regions: the reply does not decode\n");
        return 1;
    }
    PairedRuns runs;
    runs.measure("name order and optimal region, 10000 regions", "nlohmann::json::parse of the reply", "ms", pairs, [&] {
        QList<VPNRegion> regions = decoded;
        regions.detach();
        return PairedRuns::seconds([&] {
            RegionList::sortByCountryName(regions);
            auto optimal = RegionList::takeOptimal(regions);
            if (!optimal)
                std::abort();
            regions.prepend(std::move(*optimal));
        }) * 1000;
    }, [&] {
        return PairedRuns::seconds([&] {
            if (!nlohmann::json::parse(bytes.constBegin(), bytes.constEnd()).is_array())
                std::abort();
        }) * 1000;
    }, 1.0);
    runs.printRatios();
    return runs.complete() ? 0 : 1;
}
