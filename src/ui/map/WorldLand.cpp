/*
 * Loads the land outlines once from a Qt resource and decodes its binary ring format into closed
 * polygons in map points. A function-local static holds both the shapes with their bounds and one
 * combined path, so the first call to path() or shapes() does the read and later calls share the
 * result. A missing or unreadable file leaves both empty.
 */
#include "ui/map/WorldLand.h"

#include "ui/map/MKMapPoint.h"

#include <QDataStream>
#include <QFile>

#include <cmath>

namespace {

struct Land {
    QList<WorldLand::Shape> shapes;
    QPainterPath path;
};

const Land &land()
{
    static const Land loaded = [] {
        Land result;
        QFile file(QStringLiteral(":/assets/map/land.bin"));
        if (file.open(QIODevice::ReadOnly))
            result.shapes = WorldLand::decode(file.readAll());
        // With odd-even fill, a ring that lies inside another ring is drawn as a hole.
        result.path.setFillRule(Qt::OddEvenFill);
        for (const WorldLand::Shape &shape : result.shapes)
            result.path.addPath(shape.path);
        return result;
    }();
    return loaded;
}

} // namespace

const QPainterPath &WorldLand::path() { return land().path; }

const QList<WorldLand::Shape> &WorldLand::shapes() { return land().shapes; }

QList<WorldLand::Shape> WorldLand::decode(const QByteArray &data)
{
    QDataStream in(data);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    char magic[4];
    if (in.readRawData(magic, 4) != 4 || QByteArray(magic, 4) != "KLND")
        return {};
    quint32 version = 0, rings = 0;
    in >> version >> rings;
    if (in.status() != QDataStream::Ok || version != 1)
        return {};

    QList<Shape> shapes;
    for (quint32 r = 0; r < rings; ++r) {
        quint32 count = 0;
        in >> count;
        // Each point takes 16 bytes: a count beyond what is left is a damaged file.
        if (in.status() != QDataStream::Ok || count < 3 || count > (data.size() - in.device()->pos()) / 16)
            return {};
        QPainterPath ring;
        for (quint32 i = 0; i < count; ++i) {
            double x = 0, y = 0;
            in >> x >> y;
            // A non-finite point, or one outside the world square on either axis, rejects the
            // whole file, not just its ring.
            if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > MKMapWorldWidth || y > MKMapWorldWidth)
                return {};
            if (i == 0)
                ring.moveTo(x, y);
            else
                ring.lineTo(x, y);
        }
        ring.closeSubpath();
        shapes.append({ring, ring.boundingRect()});
    }
    // Bytes left after the last ring also reject the file, so a ring count that is too small is
    // caught.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return {};
    return shapes;
}
