// One full repaint of the map (ocean, land, markers) against filling the same land alone with
// QPainter, in pairs alternated in one run, at two sizes:
//  - the map's size in the main screen (800 x 600 under the window's menu bar, less the top bar
//    and the 300-wide left column; measured from the real screen's layout), with the stand-in
//    service's regions (its fixture list) and one of them chosen, as after logging in;
//  - 1600 x 1000 with 1,000 markers.
// The baseline routine uses none of the application's code: it fills the land's path (taken
// from the map's data once, before timing) with QPainter and the transform of the part shown.
// The land is projected once when the process first needs it, never per frame. The ratios
// are printed last (goal: within 1.5x).
//   build/release/bench/bench_map_paint [pairs]
#include "PairedRuns.h"
#include "WidgetBench.h"

#include "core/controllers/KorvaneController.h"
#include "core/store/Preferences.h"
#include "ui/ContentViewModel.h"
#include "ui/VPNMainView.h"
#include "ui/kit/MainWindow.h"
#include "ui/map/MapView.h"
#include "ui/map/WorldLand.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QRandomGenerator>
#include <QResizeEvent>

#include <cstdio>
#include <memory>

namespace {

constexpr double kGoal = 1.5;

// Lays out a widget that is not shown, and then its children, top-down (a widget that is not
// shown gets its resize event only when it is shown, so its layout would keep the old size).
void layOut(QWidget *widget)
{
    if (QLayout *layout = widget->layout()) {
        layout->activate();
        QResizeEvent resized(widget->size(), widget->size());
        QCoreApplication::sendEvent(widget, &resized);
    }
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            layOut(child);
}

// The map's size in the main screen at its window size (the content window with its menu
// bar), laid out without being shown.
QSize mapSizeInTheMainScreen()
{
    Preferences::setCompactView(false);
    ContentViewModel vm;
    vm.setState(ContentViewModel::ProgramState::loggedIn);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"));
    window.menuBar()->addMenu(QStringLiteral("&Help"));
    window.setCentralWidget(new VPNMainView(&vm, new KorvaneController)); // the screen owns its controller
    // Sized as the main screen sizes its window.
    MainWindow::set(&window);
    VPNMainView::resizeMainWindow(false);
    MainWindow::set(nullptr);
    // Twice: the first pass settles the minimum sizes from the innermost layouts out.
    layOut(&window);
    layOut(&window);
    const MapView *map = window.findChild<MapView *>(QStringLiteral("map"));
    return map ? map->size() : QSize();
}

QList<VPNRegion> standinRegions()
{
    QFile file(QStringLiteral(KORVANE_SOURCE_DIR "/tools/standin/fixtures/regions.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return VPNRegion::decodeList(file.readAll()).regions;
}

QList<VPNRegion> scatteredRegions(int count)
{
    QList<VPNRegion> regions;
    QRandomGenerator random(42);
    for (int i = 0; i < count; ++i) {
        VPNRegion r;
        r.id = i + 1;
        r.location = {float(random.bounded(130.0) - 60.0), float(random.bounded(360.0) - 180.0)};
        regions.append(r);
    }
    return regions;
}

struct Scene {
    KorvaneController ctrl;
    std::unique_ptr<MapView> map;
    QImage target;
    QPainterPath land;
    QTransform shown;

    Scene(QSize size, const QList<VPNRegion> &regions, qint64 chosen)
        : target(size, QImage::Format_ARGB32_Premultiplied)
    {
        ctrl.setRegions(regions);
        ctrl.setCurrentRegion(chosen);
        map = std::make_unique<MapView>(&ctrl, nullptr);
        map->resize(size);
        QCoreApplication::sendPostedEvents(); // the recentring on the chosen region
        land = WorldLand::path();             // loaded once, as on the first paint
        const MKMapRect rect = map->visibleMapRect();
        const double scale = rect.size.width / size.width();
        shown = QTransform(1 / scale, 0, 0, 1 / scale, -rect.origin.x / scale, -rect.origin.y / scale);
    }

    void repaint() { map->render(&target); }

    void fillLand()
    {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf4, 0xf1, 0xe8));
        p.setTransform(shown);
        p.drawPath(land);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const WidgetBench bench;
    QApplication app(argc, argv);
    const int pairs = PairedRuns::pairs(argc, argv, 30);

    const QSize windowMap = mapSizeInTheMainScreen();
    const QList<VPNRegion> standin = standinRegions();
    if (windowMap.isEmpty() || standin.isEmpty()) {
        std::fprintf(stderr, "bench_map_paint: no map in the main screen, or no stand-in regions\n");
        return 1;
    }

    PairedRuns runs;
    struct Case {
        QSize size;
        QList<VPNRegion> regions;
        std::string name;
    };
    const Case cases[] = {
        {windowMap, standin,
         "map at the main screen's size " + std::to_string(windowMap.width()) + "x" + std::to_string(windowMap.height())
             + ", " + std::to_string(standin.size()) + " regions (the stand-in's list)"},
        {QSize(1600, 1000), scatteredRegions(1000), "map at 1600x1000, 1000 regions"},
    };
    for (const Case &c : cases) {
        Scene scene(c.size, c.regions, c.regions.at(c.regions.size() / 2).id);
        // Each measure lasts some tens of milliseconds.
        const double once = PairedRuns::seconds([&] { scene.repaint(); scene.fillLand(); });
        const int repeat = std::max(1, int(0.02 / std::max(once, 1e-6)));
        runs.measure(c.name, "QPainter filling the land alone", "ms", pairs,
                     [&] { return PairedRuns::seconds([&] { scene.repaint(); }, repeat) * 1000 / repeat; },
                     [&] { return PairedRuns::seconds([&] { scene.fillLand(); }, repeat) * 1000 / repeat; }, kGoal);
    }
    runs.printRatios();
    return runs.complete() ? 0 : 1;
}
