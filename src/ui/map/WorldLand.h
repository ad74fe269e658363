#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QList>

// The world's land at 1:110m in map points, read once from the resource the build makes
// (":/assets/map/land.bin") and kept for the life of the process.
class WorldLand
{
public:
    struct Shape {
        QPainterPath path;
        QRectF bounds;
    };

    // All land as one path (map points, odd-even fill); empty when the resource is missing or
    // unreadable.
    static const QPainterPath &path();
    // The same land shape by shape, with their bounds, for drawing only what is in view.
    static const QList<Shape> &shapes();

    // Reads the resource format: "KLND", version 1, ring count, then per ring its point count
    // and (x, y) pairs, all little-endian. Gives no shapes for anything malformed.
    static QList<Shape> decode(const QByteArray &data);
};
