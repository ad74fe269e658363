/*
 * Checks the map geometry helpers against values computed independently: coordinate to map point
 * projection, the world's size, regions built from distances, coordinate validity, the null
 * rectangle and rectangle union. It also checks the text form records print in and the bundled
 * land outline. Each data-driven slot pairs a _data function that fills named columns with a test
 * function that fetches them by the same names and types. The land checks read the resource
 * through WorldLand, and the damage rows start from the same resource file and feed altered copies
 * to WorldLand::decode.
 */
#include "ui/map/MKCoordinateRegion.h"
#include "ui/map/MKMapRect.h"
#include "ui/map/RecordText.h"
#include "ui/map/WorldLand.h"

#include <QFile>
#include <QTest>

#include <cstring>

#include <cmath>
#include <limits>

// Registers MKMapRect with the meta-type system; without it the rectangle columns and QFETCH in
// the union test would not compile.
Q_DECLARE_METATYPE(MKMapRect)

namespace {
// NaN and infinity feed the validity rows, which require both to be rejected.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}

// Expected values were computed separately (Python, double precision) from the definitions:
// x = (lon + 180) / 360 * 2^28, y = (1/2 - ln((1 + sin lat) / (1 - sin lat)) / (4 pi)) * 2^28,
// one degree = 2 pi * 6378137 / 360 m of latitude, that over cos(latitude) of longitude.
class TstMapGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The origin row shows the scale: longitude 0 gives (0 + 180) / 360 * 2^28 = 2^27 = 134217728,
    // and latitude 0 makes the logarithm 0, so y is also 2^27.
    void mapPointForCoordinate_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("origin is the world's middle") << 0.0 << 0.0 << 134217728.0 << 134217728.0;
        QTest::newRow("Cologne") << 50.9 << 6.9 << 139362740.90666667 << 89984513.86204055;
        QTest::newRow("Sydney") << -33.87 << 151.21 << 246968076.06044447 << 161087114.81389248;
        QTest::newRow("the initial centre") << 54.0 << 15.0 << 145402538.66666666 << 86189696.23466867;
        QTest::newRow("north-east corner of the world") << 85.05112877980659 << 180.0 << 268435456.0 << 0.0;
        // By the header formula, latitude 90 gives ln of 2 / 0, so y would be minus infinity; the
        // expected 0 means the projection clamps to the top edge instead.
        QTest::newRow("the pole is held at the top edge") << 90.0 << -180.0 << 0.0 << 0.0;
        QTest::newRow("the south pole at the bottom edge") << -90.0 << 0.0 << 134217728.0 << 268435456.0;
    }
    // Map points are checked to a thousandth of a point; the inverse projection must return the
    // input to within 1e-9 degrees.
    void mapPointForCoordinate()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, x);
        QFETCH(double, y);
        const MKMapPoint point = MKMapPointForCoordinate({latitude, longitude});
        QVERIFY2(std::abs(point.x - x) < 1e-3, qPrintable(QString::number(point.x, 'f', 6)));
        QVERIFY2(std::abs(point.y - y) < 1e-3, qPrintable(QString::number(point.y, 'f', 6)));
        // The round trip is skipped for the edge rows: a pole clamped to y = 0 maps back to the
        // maximum latitude, not to 90.
        if (std::abs(latitude) < 85) {
            const CLLocationCoordinate2D back = MKCoordinateForMapPoint(point);
            QVERIFY(std::abs(back.latitude - latitude) < 1e-9);
            QVERIFY(std::abs(back.longitude - longitude) < 1e-9);
        }
    }

    // 2^28 = 268435456, so one map point is 1/2^28 of the world's width.
    void worldIsTwoToTheTwentyEighthPointsSquare()
    {
        QCOMPARE(MKMapSizeWorld.width, 268435456.0);
        QCOMPARE(MKMapSizeWorld.height, 268435456.0);
    }

    void regionFromDistances_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("latitudinalMeters");
        QTest::addColumn<double>("longitudinalMeters");
        QTest::addColumn<double>("latitudeDelta");
        QTest::addColumn<double>("longitudeDelta");
        // One degree of latitude is 2 * pi * 6378137 / 360 = 111319.49 m, so 2e7 m is 179.663
        // degrees; at latitude 54, cos = 0.5878, giving 305.661 degrees of longitude.
        QTest::newRow("initial region") << 54.0 << 15.0 << 2e7 << 2e7 << 179.6630568239043 << 305.66104903650535;
        QTest::newRow("recentring on Cologne") << 50.9 << 6.9 << 1e7 << 1e7 << 89.83152841195215 << 142.43693408477463;
        // At latitude 0 the cosine is 1, so 1000 m and 2000 m give 0.008983 and 0.017966 degrees,
        // one exactly twice the other.
        QTest::newRow("at the equator a degree is the same both ways")
            << 0.0 << 100.0 << 1000.0 << 2000.0 << 0.008983152841195215 << 0.01796630568239043;
        // The cosine of -54 equals that of 54, so the deltas match the initial region's.
        QTest::newRow("southern latitudes like northern ones")
            << -54.0 << -60.0 << 2e7 << 2e7 << 179.6630568239043 << 305.66104903650535;
    }
    void regionFromDistances()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, latitudinalMeters);
        QFETCH(double, longitudinalMeters);
        QFETCH(double, latitudeDelta);
        QFETCH(double, longitudeDelta);
        const MKCoordinateRegion region =
            MKCoordinateRegionMakeWithDistance({latitude, longitude}, latitudinalMeters, longitudinalMeters);
        QCOMPARE(region.center, CLLocationCoordinate2DMake(latitude, longitude));
        QVERIFY2(std::abs(region.span.latitudeDelta - latitudeDelta) < 1e-9, qPrintable(QString::number(region.span.latitudeDelta, 'g', 17)));
        QVERIFY2(std::abs(region.span.longitudeDelta - longitudeDelta) < 1e-9, qPrintable(QString::number(region.span.longitudeDelta, 'g', 17)));
    }

    void coordinateValidity_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("valid");
        QTest::newRow("origin") << 0.0 << 0.0 << true;
        // The ranges include their ends: latitude 90 and longitude 180 are still valid.
        QTest::newRow("the corners of the ranges") << 90.0 << 180.0 << true;
        QTest::newRow("the other corners") << -90.0 << -180.0 << true;
        QTest::newRow("latitude past the pole") << 90.5 << 0.0 << false;
        QTest::newRow("latitude past the south pole") << -91.0 << 0.0 << false;
        QTest::newRow("longitude past 180") << 0.0 << 180.001 << false;
        QTest::newRow("longitude past -180") << 0.0 << -200.0 << false;
        QTest::newRow("not a number") << kNaN << 0.0 << false;
        QTest::newRow("infinite longitude") << 0.0 << kInf << false;
    }
    void coordinateValidity()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, valid);
        QCOMPARE(CLLocationCoordinate2DIsValid({latitude, longitude}), valid);
    }

    // The null rectangle has its origin at positive infinity, and nullness follows from that
    // origin, not from the size: a zero-size rectangle at (0, 0) is not null.
    void nullRectangleIsAtInfinityWithNoSize()
    {
        QVERIFY(std::isinf(MKMapRectNull.origin.x) && MKMapRectNull.origin.x > 0);
        QVERIFY(std::isinf(MKMapRectNull.origin.y) && MKMapRectNull.origin.y > 0);
        QCOMPARE(MKMapRectNull.size, (MKMapSize{0, 0}));
        QVERIFY(MKMapRectIsNull(MKMapRectNull));
        QVERIFY(!MKMapRectIsNull(MKMapRectMake(0, 0, 0, 0)));
    }

    void rectangleUnion_data()
    {
        QTest::addColumn<MKMapRect>("a");
        QTest::addColumn<MKMapRect>("b");
        QTest::addColumn<MKMapRect>("expected");
        const MKMapRect one = MKMapRectMake(10, 20, 1, 1);
        QTest::newRow("null and null") << MKMapRectNull << MKMapRectNull << MKMapRectNull;
        QTest::newRow("null is neutral on the left") << MKMapRectNull << one << one;
        QTest::newRow("null is neutral on the right") << one << MKMapRectNull << one;
        // The union runs from the smaller origins to the larger far edges: x from 10 to 100 + 1 =
        // 101 and y from 5 to 20 + 1 = 21, so the width is 91 and the height 16.
        QTest::newRow("two points") << one << MKMapRectMake(100, 5, 1, 1) << MKMapRectMake(10, 5, 91, 16);
        QTest::newRow("one inside the other") << MKMapRectMake(0, 0, 50, 50) << MKMapRectMake(10, 10, 5, 5)
                                              << MKMapRectMake(0, 0, 50, 50);
        // An empty rectangle still adds its origin: (0, 0) with (10, 20, 1, 1) gives (0, 0, 11,
        // 21).
        QTest::newRow("an empty rectangle at the origin still counts")
            << MKMapRectMake(0, 0, 0, 0) << one << MKMapRectMake(0, 0, 11, 21);
    }
    void rectangleUnion()
    {
        QFETCH(MKMapRect, a);
        QFETCH(MKMapRect, b);
        QFETCH(MKMapRect, expected);
        const MKMapRect result = MKMapRectUnion(a, b);
        // A null result is accepted by MKMapRectIsNull, so its fields do not have to match the
        // expected ones exactly.
        if (MKMapRectIsNull(expected))
            QVERIFY(MKMapRectIsNull(result));
        else
            QCOMPARE(result, expected);
    }

    void regionForMapRectIsTheWholeWorldForTheWorld()
    {
        const MKCoordinateRegion world = MKCoordinateRegionForMapRect(MKMapRectWorld);
        QVERIFY(std::abs(world.center.latitude) < 1e-9);
        QVERIFY(std::abs(world.center.longitude) < 1e-9);
        // The world spans from minus to plus the maximum latitude, not from pole to pole, because
        // the square world is cut off at that latitude.
        QVERIFY(std::abs(world.span.latitudeDelta - 2 * MKMapMaximumLatitude) < 1e-9);
        QCOMPARE(world.span.longitudeDelta, 360.0);
    }

    void recordsPrintInTheirDefaultTextualForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Floats print in their shortest form that reads back as the same float. For example,
        // 50.9f widened to double is 50.900001525878906, yet it prints as 50.9.
        QTest::newRow("location") << RecordText::of(Location{50.9f, 6.9f}) << "Location(latitude: 50.9, longitude: 6.9)";
        QTest::newRow("negative location") << RecordText::of(Location{-33.87f, 151.21f})
                                           << "Location(latitude: -33.87, longitude: 151.21)";
        QTest::newRow("whole degrees keep a decimal") << RecordText::of(Location{0.0f, 100.0f})
                                                      << "Location(latitude: 0.0, longitude: 100.0)";
        // Small magnitudes switch to an exponent with at least two digits (1e-05), while 0.0001
        // still prints in fixed notation.
        QTest::newRow("small values with an exponent") << RecordText::of(Location{1e-5f, -0.0001f})
                                                       << "Location(latitude: 1e-05, longitude: -0.0001)";
        QTest::newRow("not a number") << RecordText::of(Location{std::numeric_limits<float>::quiet_NaN(), 1.5f})
                                      << "Location(latitude: nan, longitude: 1.5)";
        // Doubles keep enough digits to read back exactly, and whole values keep a trailing .0.
        QTest::newRow("map point") << RecordText::of(MKMapPoint{134217728.0, 89984513.86204055})
                                   << "MKMapPoint(x: 134217728.0, y: 89984513.86204055)";
        QTest::newRow("empty list") << RecordText::of(QList<MKMapPoint>{}) << "[]";
        QTest::newRow("list") << RecordText::of(QList<MKMapPoint>{{1, 2}, {0.5, 3e20}})
                              << "[MKMapPoint(x: 1.0, y: 2.0), MKMapPoint(x: 0.5, y: 3e+20)]";
    }
    void recordsPrintInTheirDefaultTextualForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void landFromTheResourceLiesInTheWorld()
    {
        const QList<WorldLand::Shape> &shapes = WorldLand::shapes();
        QVERIFY(shapes.size() > 100);
        // A default QRectF is null, and QRectF::united returns the other rectangle when one side
        // is null, so the first shape's bounds seed the total.
        QRectF all;
        for (const WorldLand::Shape &shape : shapes)
            all = all.united(shape.bounds);
        QVERIFY(all.left() >= 0 && all.right() <= MKMapWorldWidth);
        // The world is square, so its width is also the bound for the vertical extent.
        QVERIFY(all.top() >= 0 && all.bottom() <= MKMapWorldWidth);
        // Cut at the 180th meridian: land reaches both edges of the world, and no shape spans it.
        QVERIFY(all.left() < 1 && all.right() > MKMapWorldWidth - 1);
        // A shape almost as wide as the world is allowed only if it lies wholly below 80% of the
        // world's height, in the far south.
        for (const WorldLand::Shape &shape : shapes)
            QVERIFY(shape.bounds.width() < MKMapWorldWidth * 0.99 || shape.bounds.top() > MKMapWorldWidth * 0.8);
        // Central Europe (Kassel) is land, the middle of the Atlantic is not.
        QVERIFY(WorldLand::path().contains(QPointF(MKMapPointForCoordinate({51.3, 9.5}).x, MKMapPointForCoordinate({51.3, 9.5}).y)));
        QVERIFY(!WorldLand::path().contains(QPointF(MKMapPointForCoordinate({30.0, -40.0}).x, MKMapPointForCoordinate({30.0, -40.0}).y)));
    }

    // Each row is a damaged copy of the bundled land resource, or no data at all. Decoding must
    // reject each one as a whole and return no shapes, never a partial list.
    void damagedLandDataGivesNoShapes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QFile file(QStringLiteral(":/assets/map/land.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        QByteArray hugeCount = good;
        hugeCount[12] = '\xff';
        hugeCount[13] = '\xff';
        hugeCount[14] = '\xff';
        QByteArray outside = good;
        std::memset(outside.data() + 16, 0xff, 8); // the first x becomes NaN
        QTest::newRow("empty") << QByteArray();
        // Replaces the first four bytes and keeps the rest unchanged.
        QTest::newRow("wrong magic") << QByteArray("XLND") + good.mid(4);
        // Dropping the last 5 bytes leaves the data ending partway through its contents.
        QTest::newRow("truncated") << good.left(good.size() - 5);
        QTest::newRow("trailing bytes") << good + "x";
        QTest::newRow("point count past the end") << hugeCount;
        QTest::newRow("point not a number") << outside;
    }
    void damagedLandDataGivesNoShapes()
    {
        QFETCH(QByteArray, data);
        QVERIFY(WorldLand::decode(data).isEmpty());
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstMapGeometry)
#include "tst_map_geometry.moc"
