// One full repaint of the map at 1600 x 1000 (ocean, land, 1,000 markers), against filling the
// same prepared land path alone with the same transform, in the same run. The land is projected
// once when the process first needs it, never per frame. Prints the ratio at the end.
#include "core/controllers/KorvaneController.h"
#include "ui/map/MapView.h"
#include "ui/map/WorldLand.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr QSize kSize(1600, 1000);

struct Scene {
    QTemporaryDir config;
    std::unique_ptr<KorvaneController> ctrl;
    std::unique_ptr<MapView> map;
    QImage target{kSize, QImage::Format_ARGB32_Premultiplied};

    Scene()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        ctrl = std::make_unique<KorvaneController>();
        QList<VPNRegion> regions;
        QRandomGenerator random(42);
        for (int i = 0; i < 1000; ++i) {
            VPNRegion r;
            r.id = i + 1;
            r.location = {float(random.bounded(130.0) - 60.0), float(random.bounded(360.0) - 180.0)};
            regions.append(r);
        }
        ctrl->setRegions(regions);
        ctrl->setCurrentRegion(500);
        map = std::make_unique<MapView>(ctrl.get(), nullptr);
        map->resize(kSize);
        QCoreApplication::sendPostedEvents(); // the recentring on the chosen region
        WorldLand::path();                    // loaded once, as on the first paint
    }
};

Scene &scene()
{
    static Scene s;
    return s;
}

double g_full = 0, g_land = 0;

void BM_MapFullRepaint(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state) {
        s.map->render(&s.target);
        benchmark::DoNotOptimize(s.target.constBits());
    }
}

void BM_LandPathFillOnly(benchmark::State &state)
{
    Scene &s = scene();
    const MKMapRect shown = s.map->visibleMapRect();
    const double scale = shown.size.width / kSize.width();
    const QTransform transform(1 / scale, 0, 0, 1 / scale, -shown.origin.x / scale, -shown.origin.y / scale);
    for (auto _ : state) {
        QPainter p(&s.target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(MapView::landColor());
        p.setTransform(transform);
        p.drawPath(WorldLand::path());
        p.end();
        benchmark::DoNotOptimize(s.target.constBits());
    }
}

// Keeps each benchmark's mean time per iteration, to print the ratio after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            if (run.benchmark_name().starts_with("BM_MapFullRepaint"))
                g_full = perIteration;
            else if (run.benchmark_name().starts_with("BM_LandPathFillOnly"))
                g_land = perIteration;
        }
    }
};

} // namespace

BENCHMARK(BM_LandPathFillOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFullRepaint)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_full > 0 && g_land > 0)
        std::printf("full repaint / land fill alone: %.2f (target: within 1.5)\n", g_full / g_land);
    return 0;
}
