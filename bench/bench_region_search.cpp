// One keystroke's re-filter of 10,000 regions through the region list's search rule, against
// the same list filtered with QString::contains(..., Qt::CaseInsensitive) in the same run.
// The names mix plain ASCII with accented country and city names, about one in five.
#include "core/models/VPNRegion.h"
#include "ui/RegionSearch.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace {

const QList<VPNRegion> &regions()
{
    static const QList<VPNRegion> list = [] {
        const std::array<std::pair<const char *, const char *>, 30> places{{
            {"Germany", "Frankfurt"}, {"France", "Paris"}, {"United States", "New York"},
            {"United Kingdom", "London"}, {"Netherlands", "Amsterdam"}, {"Canada", "Toronto"},
            {"Japan", "Tokyo"}, {"Australia", "Sydney"}, {"Italy", "Milan"}, {"Spain", "Madrid"},
            {"Sweden", "Stockholm"}, {"Norway", "Oslo"}, {"Poland", "Warsaw"}, {"Ireland", "Dublin"},
            {"Singapore", "Singapore"}, {"India", "Mumbai"}, {"South Africa", "Johannesburg"},
            {"Argentina", "Buenos Aires"}, {"Mexico", "Mexico City"}, {"Switzerland", "Geneva"},
            {"Hong Kong", "Hong Kong"}, {"Denmark", "Copenhagen"}, {"Finland", "Helsinki"},
            {"Türkiye", "İstanbul"}, {"Österreich", "Wien"}, {"Brazil", "São Paulo"},
            {"Côte d'Ivoire", "Abidjan"}, {"Colombia", "Bogotá"}, {"Sweden", "Malmö"},
            {"Curaçao", "Willemstad"},
        }};
        QList<VPNRegion> out;
        out.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            const auto &[country, city] = places[size_t(i) % places.size()];
            VPNRegion region;
            region.id = 100000 + i;
            region.country_name = QString::fromUtf8(country);
            region.city = QString::fromUtf8(city) + QLatin1Char(' ') + QString::number(i / int(places.size()));
            region.country_code = QStringLiteral("DE");
            out.append(std::move(region));
        }
        return out;
    }();
    return list;
}

const std::array<QString, 4> &terms()
{
    static const std::array<QString, 4> list{QStringLiteral("a"), QStringLiteral("par"), QStringLiteral("ö"),
                                             QStringLiteral("united st")};
    return list;
}

void BM_ContainsCaseInsensitive(benchmark::State &state)
{
    const QList<VPNRegion> &list = regions();
    const QString &term = terms()[size_t(state.range(0))];
    for (auto _ : state) {
        QList<qsizetype> kept;
        kept.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            const VPNRegion &region = list.at(i);
            if (term.isEmpty() || region.country_name.contains(term, Qt::CaseInsensitive)
                || region.city.contains(term, Qt::CaseInsensitive))
                kept.append(i);
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetLabel(term.toStdString());
    state.SetItemsProcessed(int64_t(state.iterations()) * list.size());
}

void BM_RegionSearch(benchmark::State &state)
{
    const QList<VPNRegion> &list = regions();
    const QString &term = terms()[size_t(state.range(0))];
    for (auto _ : state) {
        // A keystroke prepares the term anew, then filters the whole list.
        QList<qsizetype> kept = RegionSearch(term).filter(list);
        benchmark::DoNotOptimize(kept);
    }
    state.SetLabel(term.toStdString());
    state.SetItemsProcessed(int64_t(state.iterations()) * list.size());
}

} // namespace

BENCHMARK(BM_ContainsCaseInsensitive)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionSearch)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
