// The work of one region-list reply on the main thread: decoding the parsed reply into
// records, then the name order and the optimal region. Both run in one process, so the
// second can be held against the first (target: sort + optimal <= decode).
#include "RegionReply.h"

#include "core/controllers/RegionList.h"
#include "core/json/JSON.h"
#include "core/models/VPNRegion.h"

#include <benchmark/benchmark.h>

namespace {

const JSON &document()
{
    static const JSON parsed = *JSON::parse(RegionReply::make(10000));
    return parsed;
}

void BM_DecodeParsedReply(benchmark::State &state)
{
    const JSON &reply = document();
    for (auto _ : state) {
        auto result = VPNRegion::decodeList(reply);
        if (!result.ok())
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(result);
    }
}

void BM_SortAndChooseOptimal(benchmark::State &state)
{
    const QList<VPNRegion> decoded = VPNRegion::decodeList(document()).regions;
    for (auto _ : state) {
        state.PauseTiming();
        QList<VPNRegion> regions = decoded;
        regions.detach();
        state.ResumeTiming();
        RegionList::sortByCountryName(regions);
        RegionList::placeOptimalOnTop(regions);
        benchmark::DoNotOptimize(regions);
    }
}

} // namespace

BENCHMARK(BM_DecodeParsedReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAndChooseOptimal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
