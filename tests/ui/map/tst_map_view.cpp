/*
 * Drives MapView against a real KorvaneController and checks its markers, the region it shows,
 * what it prints to stdout, panning and wheel zoom, fit and drawing. Each test gets a new
 * controller from init, with a fake keychain and cleared defaults, and cleanup destroys it. Tests
 * usually give the controller its region list and chosen region first, then build the map. Map
 * moves take effect only when posted events are delivered, so tests call runQueuedBlocks or wait
 * on a signal before checking the region. StdoutCapture collects the "New region", "Region" and
 * point-list lines that are compared exactly.
 */
#include "core/controllers/KorvaneController.h"
#include "support/FakeKeychainBackend.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"
#include "ui/map/MapView.h"
#include "ui/map/RecordText.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Only the id, location and short name vary; the server domain is built from the short name, and
// the other fields are fixed filler.
VPNRegion region(qint64 id, float latitude, float longitude, const QString &shortName = QStringLiteral("xx-abc"))
{
    VPNRegion r;
    r.id = id;
    r.server_domain = shortName + QStringLiteral(".example.net");
    r.city = QStringLiteral("City");
    r.country_code = QStringLiteral("DE");
    r.country_name = QStringLiteral("Country");
    r.location = {latitude, longitude};
    r.short_name = shortName;
    r.continent = QStringLiteral("Europe");
    return r;
}

// Cologne, New York, Sydney, Tokyo.
QList<VPNRegion> someRegions()
{
    // Marker tests index into this order: 0 is Cologne (id 5), 1 New York (7), 2 Sydney (9) and 3
    // Tokyo (11).
    return {region(5, 50.9f, 6.9f, QStringLiteral("de-cgn")), region(7, 40.7f, -74.0f, QStringLiteral("us-nyc")),
            region(9, -33.87f, 151.21f, QStringLiteral("au-syd")), region(11, 35.68f, 139.69f, QStringLiteral("jp-tyo"))};
}

// The region shown around a chosen region: 10,000,000 m north to south and east to west.
MKCoordinateRegion centredOn(const VPNRegion &r)
{
    // The float location is widened to double, so the centre is double(50.9f), not 50.9, matching
    // what the map receives.
    return MKCoordinateRegionMakeWithDistance({double(r.location.latitude), double(r.location.longitude)}, 10'000'000.0,
                                              10'000'000.0);
}

// The region a new map shows: centred on 54.0, 15.0, 20,000,000 m north to south and east to west.
MKCoordinateRegion initialRegion()
{
    // The same region as the geometry test's initial row: deltas of about 179.66 and 305.66
    // degrees.
    return MKCoordinateRegionMakeWithDistance({54.0, 15.0}, 20'000'000.0, 20'000'000.0);
}

// The chosen region's marker is green, the others gray: told apart by hue and saturation.
bool isGreen(const QColor &c)
{
    // Hue 90 to 160 is the green band; saturation and value above 100 (out of 255) exclude pale or
    // dark pixels.
    return c.hsvHue() >= 90 && c.hsvHue() <= 160 && c.hsvSaturation() > 100 && c.value() > 100;
}
bool isGray(const QColor &c)
{
    // Near-zero saturation with mid brightness, 100 to 200, accepts grey and rejects white or
    // black pixels.
    return c.hsvSaturation() < 25 && c.value() >= 100 && c.value() <= 200;
}

// Runs the blocks queued on the main thread so far.
void runQueuedBlocks() { QCoreApplication::sendPostedEvents(); }

} // namespace

class TstMapView : public QObject
{
    Q_OBJECT

    ScopedUserDefaults m_defaults;
    std::unique_ptr<KorvaneController> m_ctrl;

private Q_SLOTS:
    // The fake keychain and cleared defaults are set up before the controller is created, so each
    // test's controller starts from the same state.
    void init()
    {
        FakeKeychainBackend::install();
        m_defaults.clear();
        m_ctrl = std::make_unique<KorvaneController>();
    }
    // The map is local to each test and already gone, so the controller it used is destroyed last.
    void cleanup() { m_ctrl.reset(); }

    void emptyListShowsNoMarkersAndTheInitialRegion()
    {
        StdoutCapture out;
        MapView map(m_ctrl.get(), nullptr);
        runQueuedBlocks();
        QVERIFY(map.markers().isEmpty());
        QCOMPARE(map.mapRegion(), initialRegion());
        QCOMPARE(map.mapRegion().center, CLLocationCoordinate2DMake(54.0, 15.0));
        // Built without a rectangle, the map holds a zero rectangle at (0, 0). That is distinct
        // from the null rectangle that fit({}) later writes.
        QCOMPARE(map.mapRect(), MKMapRectMake(0, 0, 0, 0));
        QVERIFY(out.lines().isEmpty());
    }

    // The chosen id decides the colours; only a found id with a valid place moves the map.
    void markerColoursFollowTheChosenRegion_data()
    {
        QTest::addColumn<std::optional<qint64>>("chosen");
        QTest::addColumn<qint64>("greenId");
        // -1 matches no region id, so these rows expect no green marker and no move.
        QTest::newRow("no choice: every marker gray") << std::optional<qint64>() << qint64(-1);
        QTest::newRow("unknown id: every marker gray") << std::optional<qint64>(999) << qint64(-1);
        QTest::newRow("chosen region green") << std::optional<qint64>(9) << qint64(9);
    }
    void markerColoursFollowTheChosenRegion()
    {
        QFETCH(std::optional<qint64>, chosen);
        QFETCH(qint64, greenId);
        m_ctrl->setRegions(someRegions());
        m_ctrl->setCurrentRegion(chosen);
        StdoutCapture out;
        MapView map(m_ctrl.get(), nullptr);
        runQueuedBlocks();

        const QList<MapView::Marker> markers = map.markers();
        const QList<VPNRegion> regions = someRegions();
        QCOMPARE(markers.size(), 4);
        // Markers follow the controller's list order one for one.
        for (int i = 0; i < markers.size(); ++i) {
            const VPNRegion &r = regions.at(i);
            QCOMPARE(markers[i].id, r.id);
            QCOMPARE(markers[i].coordinate, CLLocationCoordinate2DMake(double(r.location.latitude), double(r.location.longitude)));
            if (r.id == greenId)
                QVERIFY2(isGreen(markers[i].color), qPrintable(markers[i].color.name()));
            else
                QVERIFY2(isGray(markers[i].color), qPrintable(markers[i].color.name()));
        }
        if (greenId < 0) {
            QVERIFY(out.lines().isEmpty());
            QCOMPARE(map.mapRegion(), initialRegion());
        } else {
            // The printed location uses the float text form, so Sydney shows as -33.87, not its
            // widened double digits.
            QCOMPARE(out.lines(), QStringList{QStringLiteral("New region Location(latitude: -33.87, longitude: 151.21)")});
            QCOMPARE(map.mapRegion(), centredOn(someRegions().at(2)));
        }
    }

    // The constructor prints the chosen place at once but queues the move. Waiting on
    // mapRegionChanged runs an event loop, which applies it.
    void creationWithTheChosenRegionListedMovesOnTheNextMainLoopPass()
    {
        m_ctrl->setRegions(someRegions());
        m_ctrl->setCurrentRegion(5);
        StdoutCapture out;
        MapView map(m_ctrl.get(), nullptr);
        QSignalSpy moved(&map, &MapView::mapRegionChanged);
        QCOMPARE(out.lines(), QStringList{QStringLiteral("New region Location(latitude: 50.9, longitude: 6.9)")});
        QCOMPARE(map.mapRegion(), initialRegion()); // queued, not yet applied
        QVERIFY(moved.wait(1000));
        QCOMPARE(map.mapRegion(), centredOn(someRegions().at(0)));
        // The centre is the float latitude widened, 50.900001525878906.
        QCOMPARE(map.mapRegion().center.latitude, double(50.9f));
    }

    // A region chosen before any list exists, then lists arriving, recolour the markers but never
    // move the map; only a new delivery of the chosen region recentres it.
    void loadingOrReloadingTheListDoesNotMoveTheMap()
    {
        m_ctrl->setCurrentRegion(5);
        StdoutCapture out;
        MapView map(m_ctrl.get(), nullptr);
        runQueuedBlocks();

        m_ctrl->setRegions(someRegions().mid(1)); // intermediate list without the chosen region
        runQueuedBlocks();
        m_ctrl->setRegions(someRegions());
        runQueuedBlocks();
        QCOMPARE(map.markers().size(), 4);
        QVERIFY(isGreen(map.markers().at(0).color));
        QCOMPARE(map.mapRegion(), initialRegion());
        QVERIFY(out.lines().isEmpty());

        // The next delivery of the chosen region moves it.
        m_ctrl->setCurrentRegion(5);
        runQueuedBlocks();
        QCOMPARE(map.mapRegion(), centredOn(someRegions().at(0)));
    }

    // Re-delivering the same chosen region is not ignored: it prints again and resets both the pan
    // and the zoom.
    void everyDeliveryRecentresAndUndoesPanningAndZooming()
    {
        m_ctrl->setRegions(someRegions());
        m_ctrl->setCurrentRegion(7);
        MapView map(m_ctrl.get(), nullptr);
        map.resize(800, 600);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        runQueuedBlocks();
        const MKCoordinateRegion newYork = centredOn(someRegions().at(1));
        QCOMPARE(map.mapRegion(), newYork);

        // Dragging 100 px left and 50 px up pulls the map with the pointer, so the centre moves
        // east and south, more than a degree each way.
        QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(400, 300));
        QTest::mouseMove(&map, QPoint(300, 250));
        QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(300, 250));
        QVERIFY(map.mapRegion().center.longitude > newYork.center.longitude + 1);
        QVERIFY(map.mapRegion().center.latitude < newYork.center.latitude - 1);

        StdoutCapture out;
        m_ctrl->setCurrentRegion(7); // the same value again
        runQueuedBlocks();
        QCOMPARE(map.mapRegion(), newYork);
        QCOMPARE(out.lines(), QStringList{QStringLiteral("New region Location(latitude: 40.7, longitude: -74.0)")});

        const MKMapRect shown = map.visibleMapRect();
        // An angle delta of 360 is three 120-unit notches; at 1.25 per notch that is 1.25^3 =
        // 1.95, so the width falls below shown / 1.9.
        QWheelEvent wheel(QPointF(400, 300), map.mapToGlobal(QPointF(400, 300)), {}, QPoint(0, 360), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&map, &wheel);
        QVERIFY(map.visibleMapRect().size.width < shown.size.width / 1.9);
        QVERIFY(!(map.mapRegion() == newYork));
        m_ctrl->setCurrentRegion(7);
        runQueuedBlocks();
        QCOMPARE(map.mapRegion(), newYork);
        // Exact equality shows the zoom level is restored as well as the centre.
        QCOMPARE(map.visibleMapRect(), shown);
    }

    void dragMovesTheMapWithThePointerAndTheWheelZoomsAroundIt()
    {
        MapView map(m_ctrl.get(), nullptr);
        map.resize(800, 600);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        const MKMapRect before = map.visibleMapRect();
        // Map points per widget pixel at an 800-pixel width.
        const double scale = before.size.width / 800;

        QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(400, 300));
        QTest::mouseMove(&map, QPoint(440, 290));
        QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(440, 290));
        const MKMapRect dragged = map.visibleMapRect();
        // Dragging 40 px right moves the origin 40 * scale to the west, and 10 px up moves it 10 *
        // scale down; both are checked to within one pixel.
        QVERIFY(std::abs((before.origin.x - dragged.origin.x) - 40 * scale) < scale);
        QVERIFY(std::abs((dragged.origin.y - before.origin.y) - 10 * scale) < scale);

        // The map point under the pointer stays under it while zooming in and out.
        const QPointF at(200, 150);
        // Converts the widget position to a map point through the visible rectangle, using the 800
        // by 600 widget size.
        const auto under = [&] {
            const MKMapRect r = map.visibleMapRect();
            return MKMapPoint{r.origin.x + at.x() * r.size.width / 800, r.origin.y + at.y() * r.size.height / 600};
        };
        const MKMapPoint fixed = under();
        // Three notches in, then one out; after each, the map point under (200, 150) must stay
        // within one pixel of where it was.
        for (int notches : {3, -1}) {
            QWheelEvent wheel(at, map.mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&map, &wheel);
            QVERIFY(std::abs(under().x - fixed.x) < scale && std::abs(under().y - fixed.y) < scale);
        }
        const double zoomedIn = dragged.size.width / map.visibleMapRect().size.width;
        // The net two notches in give 1.25^2 = 1.5625 relative to the rectangle after the drag.
        QVERIFY(std::abs(zoomedIn - 1.25 * 1.25) < 1e-6);
    }

    void zoomingOutStopsAtTheWorldsHeight()
    {
        MapView map(m_ctrl.get(), nullptr);
        map.resize(800, 600);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        for (int i = 0; i < 5; ++i) {
            // Five events of -600, five notches each, is far more zooming out than the limit
            // allows. The view stops exactly at the world's height with its top at 0, leaving no
            // space above or below the world.
            QWheelEvent wheel(QPointF(400, 300), map.mapToGlobal(QPointF(400, 300)), {}, QPoint(0, -600), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&map, &wheel);
        }
        const MKMapRect shown = map.visibleMapRect();
        QCOMPARE(shown.size.height, MKMapWorldWidth);
        QCOMPARE(shown.origin.y, 0.0);
    }

    // Latitude 95 and longitude 200 fail validation: the place is printed and its marker added and
    // coloured green, but the region stays at the initial one.
    void aChosenPlaceOutsideTheValidRangesPrintsButDoesNotMove()
    {
        QList<VPNRegion> regions = someRegions();
        regions.append(region(13, 95.0f, 200.0f, QStringLiteral("zz-bad")));
        m_ctrl->setRegions(regions);
        MapView map(m_ctrl.get(), nullptr);
        runQueuedBlocks();

        StdoutCapture out;
        m_ctrl->setCurrentRegion(13);
        runQueuedBlocks();
        QCOMPARE(out.lines(), QStringList{QStringLiteral("New region Location(latitude: 95.0, longitude: 200.0)")});
        QCOMPARE(map.mapRegion(), initialRegion());
        QCOMPARE(map.markers().size(), 5);
        QCOMPARE(map.markers().last().id, 13);
        QVERIFY(isGreen(map.markers().last().color));
        map.resize(400, 300);
        map.grab(); // draws without it
    }

    // fit prints the point list at once but applies the rectangle only when posted events are
    // delivered. Until then the rectangle given to the constructor remains, and an empty list then
    // writes the null rectangle.
    void fitOnAnEmptyListPrintsNoPointsAndQueuesTheNullRectangle()
    {
        MapView map(m_ctrl.get(), MKMapRectMake(1, 2, 3, 4), nullptr);
        StdoutCapture out;
        map.fit({});
        QCOMPARE(out.lines(), QStringList{QStringLiteral("[]")});
        QCOMPARE(map.mapRect(), MKMapRectMake(1, 2, 3, 4));
        runQueuedBlocks();
        QVERIFY(MKMapRectIsNull(map.mapRect()));
    }

    // fit prints one line per region and then the point list. The rectangle is the union of 1 by 1
    // rectangles at each point: origin (2^27, cologne.y), width about 139362741 + 1 - 134217728 =
    // 5145014, height about 134217728 + 1 - 89984514 = 44233215. The coordinates are float-widened
    // like the map's, and fit leaves the region unchanged.
    void fitPrintsEachRegionAndThePointsAndQueuesTheirBounds()
    {
        MapView map(m_ctrl.get(), nullptr);
        StdoutCapture out;
        QSignalSpy written(&map, &MapView::mapRectChanged);
        const QList<VPNRegion> regions{region(3, 0.0f, 0.0f, QStringLiteral("eq-org")), region(4, 50.9f, 6.9f, QStringLiteral("de-cgn"))};
        map.fit(regions);
        const MKMapPoint cologne = MKMapPointForCoordinate({double(50.9f), double(6.9f)});
        QCOMPARE(out.lines(), (QStringList{
                                  QStringLiteral("Region 3 eq-org Location(latitude: 0.0, longitude: 0.0)"),
                                  QStringLiteral("Region 4 de-cgn Location(latitude: 50.9, longitude: 6.9)"),
                                  QStringLiteral("[MKMapPoint(x: 134217728.0, y: 134217728.0), ") + RecordText::of(cologne) + QLatin1Char(']'),
                              }));
        QVERIFY(written.wait(1000));
        QCOMPARE(map.mapRect(), MKMapRectMake(134217728.0, cologne.y, cologne.x + 1 - 134217728.0, 134217728.0 + 1 - cologne.y));
        QCOMPARE(map.mapRegion(), initialRegion());
    }

    // The picture: ocean, land and markers, the chosen one green, the others gray. Saved as "map" when
    // KORVANE_SCREENSHOT_DIR is set.
    void drawsOceanLandAndMarkers()
    {
        // Twenty regions; the chosen one, id 2, is Frankfurt.
        QList<VPNRegion> regions{
            region(1, 52.37f, 4.90f, QStringLiteral("nl-ams")), region(2, 50.11f, 8.68f, QStringLiteral("de-fra")),
            region(3, 51.51f, -0.13f, QStringLiteral("gb-lon")), region(4, 48.86f, 2.35f, QStringLiteral("fr-par")),
            region(5, 40.42f, -3.70f, QStringLiteral("es-mad")), region(6, 41.90f, 12.50f, QStringLiteral("it-rom")),
            region(7, 59.33f, 18.07f, QStringLiteral("se-sto")), region(8, 52.23f, 21.01f, QStringLiteral("pl-waw")),
            region(9, 40.71f, -74.01f, QStringLiteral("us-nyc")), region(10, 34.05f, -118.24f, QStringLiteral("us-lax")),
            region(11, 43.65f, -79.38f, QStringLiteral("ca-tor")), region(12, -23.55f, -46.63f, QStringLiteral("br-sao")),
            region(13, 35.68f, 139.69f, QStringLiteral("jp-tyo")), region(14, 1.35f, 103.82f, QStringLiteral("sg-sin")),
            region(15, -33.87f, 151.21f, QStringLiteral("au-syd")), region(16, 19.08f, 72.88f, QStringLiteral("in-bom")),
            region(17, 25.20f, 55.27f, QStringLiteral("ae-dxb")), region(18, -26.20f, 28.05f, QStringLiteral("za-jnb")),
            region(19, 47.37f, 8.54f, QStringLiteral("ch-zrh")), region(20, 64.15f, -21.94f, QStringLiteral("is-rey")),
        };
        m_ctrl->setRegions(regions);
        m_ctrl->setCurrentRegion(2);
        MapView map(m_ctrl.get(), nullptr);
        map.resize(800, 600);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        runQueuedBlocks();
        const QImage image = map.grab().toImage();
        // The grabbed image is in device pixels; dividing by the ratio gives the logical 800 by
        // 600.
        QCOMPARE(image.size() / image.devicePixelRatio(), QSize(800, 600));

        int ocean = 0, land = 0;
        // Every second pixel in each direction is sampled; only exact matches to the ocean and
        // land colours count, and each must cover more than a fifth of the samples.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                ocean += c == MapView::oceanColor();
                land += c == MapView::landColor();
            }
        const int samples = (image.width() / 2) * (image.height() / 2);
        QVERIFY2(ocean > samples / 5 && land > samples / 5, qPrintable(QStringLiteral("%1 %2").arg(ocean).arg(land)));

        // The colour of the marker whose tip is on a place: its head, 12 points above the tip.
        const MKMapRect shown = map.visibleMapRect();
        // Maps the place into widget coordinates through the visible rectangle, moves up 12
        // logical points to the marker head, then scales to device pixels.
        const auto markerColourAt = [&](double latitude, double longitude) {
            const MKMapPoint p = MKMapPointForCoordinate({latitude, longitude});
            const QPointF tip((p.x - shown.origin.x) / shown.size.width * 800, (p.y - shown.origin.y) / shown.size.height * 600);
            return image.pixelColor(((tip - QPointF(0, 12)) * image.devicePixelRatio()).toPoint());
        };
        // Frankfurt, the chosen region, is in the middle of the map, its marker green; Madrid's
        // and Stockholm's are gray.
        const QColor frankfurt = markerColourAt(double(50.11f), double(8.68f));
        QVERIFY2(isGreen(frankfurt), qPrintable(frankfurt.name()));
        // The chosen region is centred, so its head sits 12 points above the image's middle.
        QCOMPARE(frankfurt, image.pixelColor(image.width() / 2, image.height() / 2 - 12 * image.devicePixelRatio()));
        for (const auto &[latitude, longitude] : {std::pair(40.42f, -3.70f), std::pair(59.33f, 18.07f)}) {
            const QColor c = markerColourAt(double(latitude), double(longitude));
            QVERIFY2(isGray(c), qPrintable(c.name()));
        }

        // Unset or empty skips saving, so normal runs write no files.
        const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(image.save(dir + QStringLiteral("/map.png")));
        }
    }
};

// The moc include is needed because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(TstMapView)
#include "tst_map_view.moc"
