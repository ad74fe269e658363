// Decoding a 10,000-region reply into records, against nlohmann's bare parse of the
// same bytes. Run both in one process so they share the machine's state.
#include "RegionReply.h"

#include "core/models/VPNRegion.h"

#include <benchmark/benchmark.h>

namespace {

const QByteArray &reply()
{
    static const QByteArray bytes = RegionReply::make(10000);
    return bytes;
}

void BM_NlohmannParse(benchmark::State &state)
{
    const QByteArray &bytes = reply();
    for (auto _ : state) {
        auto document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_DecodeRegions(benchmark::State &state)
{
    const QByteArray &bytes = reply();
    for (auto _ : state) {
        auto result = VPNRegion::decodeList(bytes);
        if (!result.ok() || result.regions.size() != 10000)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

} // namespace

BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRegions)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
