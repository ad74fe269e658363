// Decoding a 10,000-region reply into records, against nlohmann's bare parse of the
// same bytes. Run both in one process so they share the machine's state.
#include "core/models/VPNRegion.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

QByteArray regionReply(int count)
{
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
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
        if (i % 4 != 0)
            region["distance"] = 10 + i;
        list.push_back(std::move(region));
    }
    return QByteArray::fromStdString(list.dump());
}

const QByteArray &reply()
{
    static const QByteArray bytes = regionReply(10000);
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
