/*
 * Renders the world map widget and turns mouse and wheel input into new views of it. Region
 * locations are projected to map points once per change of the controller's list and cached in
 * m_projected. Each paint derives a Viewport (a centre map point and map points per pixel) from
 * the user's pan and zoom if there is one, and otherwise from the stored region. It then draws
 * land for every east-west copy of the world in view and the markers over it. Drags and wheel
 * turns write their viewport back as the region, while a newly chosen region queues a recentring
 * that drops the user's viewport.
 */
#include "ui/map/MapView.h"

#include "core/controllers/KorvaneController.h"
#include "core/controllers/Observe.h"
#include "platform/Console.h"
#include "ui/map/RecordText.h"
#include "ui/map/VPNNode.h"
#include "ui/map/WorldLand.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kWorld = MKMapWorldWidth;
// The closest zoom: about 40 cm per pixel at the equator.
constexpr double kMinimumScale = kWorld / (256.0 * (1 << 18));
// One wheel notch zooms by this factor.
constexpr double kWheelZoom = 1.25;
// The marker image, in device-independent pixels, and where its tip is.
constexpr QSize kMarkerSize(24, 32);
// The pixmap is offset by this point, so the pin's tip, not its corner, lands on the region's map
// point.
constexpr QPointF kMarkerTip(12, 29);

CLLocationCoordinate2D coordinateOf(const Location &location)
{
    return {static_cast<double>(location.latitude), static_cast<double>(location.longitude)};
}

} // namespace

MKCoordinateRegion MapView::initialRegion()
{
    // 20,000 km each way is about 180 degrees of latitude and, at 54 degrees north, about 306 of
    // longitude; clamped() then caps the zoom at the world's height.
    return MKCoordinateRegionMakeWithDistance({54.0, 15.0}, 20'000'000.0, 20'000'000.0);
}

QColor MapView::chosenMarkerColor() { return QColor(0x34, 0xc7, 0x59); }
QColor MapView::markerColor() { return QColor(0x8e, 0x8e, 0x93); }
QColor MapView::oceanColor() { return QColor(0xaa, 0xd3, 0xef); }
QColor MapView::landColor() { return QColor(0xf4, 0xf1, 0xe8); }

MapView::MapView(KorvaneController *ctrl, QWidget *parent)
    : MapView(ctrl, MKMapRectMake(0, 0, 0, 0), parent)
{
}

MapView::MapView(KorvaneController *ctrl, MKMapRect mapRect, QWidget *parent)
    : QWidget(parent)
    , m_ctrl(ctrl)
    , m_mapRect(mapRect)
    , m_region(initialRegion())
{
    setObjectName(QStringLiteral("mapView"));
    setAccessibleName(QStringLiteral("Map"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    // Without a controller the view shows only land: no markers and no signal connections.
    if (!ctrl)
        return;
    projectMarkers();
    connect(ctrl, &KorvaneController::regionsChanged, this, [this] {
        projectMarkers();
        update();
    });
    // update() repaints the marker colours even when recentre() leaves the view where it is.
    observe(ctrl, &KorvaneController::currentRegion, &KorvaneController::currentRegionChanged, this,
            [this](std::optional<qint64> regionId) {
                recentre(regionId);
                update();
            });
}

void MapView::recentre(std::optional<qint64> regionId)
{
    // With no selection, or with a controller already destroyed (the QPointer then reads null),
    // the view stays where it is.
    if (!regionId || !m_ctrl)
        return;
    const std::optional<VPNRegion> region = m_ctrl->regionById(*regionId);
    if (!region)
        return;
    Console::printLine(QStringLiteral("New region ") + RecordText::of(region->location));
    const CLLocationCoordinate2D coordinate = coordinateOf(region->location);
    if (!CLLocationCoordinate2DIsValid(coordinate))
        return;
    // Queued, so the region changes only after the current signal delivery has returned to the
    // event loop.
    QMetaObject::invokeMethod(
        this,
        [this, coordinate] {
            // 10,000 km each way; setMapRegion drops any user viewport, so the recentring wins
            // over an earlier pan.
            setMapRegion(MKCoordinateRegionMakeWithDistance(coordinate, recentringDistance, recentringDistance));
        },
        Qt::QueuedConnection);
}

void MapView::setMapRegion(const MKCoordinateRegion &region)
{
    m_region = region;
    m_userViewport.reset();
    Q_EMIT mapRegionChanged(m_region);
    update();
}

QList<MapView::Marker> MapView::markers() const
{
    QList<Marker> result;
    if (!m_ctrl)
        return result;
    const std::optional<qint64> chosen = m_ctrl->currentRegion();
    for (const VPNRegion &region : m_ctrl->regions()) {
        const bool isChosen = chosen.has_value() && *chosen == region.id;
        result.append({region.id, isChosen ? chosenMarkerColor() : markerColor(), coordinateOf(region.location)});
    }
    return result;
}

void MapView::projectMarkers()
{
    m_projected.clear();
    if (!m_ctrl)
        return;
    for (const VPNRegion &region : m_ctrl->regions()) {
        const CLLocationCoordinate2D coordinate = coordinateOf(region.location);
        const bool drawable = CLLocationCoordinate2DIsValid(coordinate);
        // Invalid coordinates keep their slot, with a default point and drawable false, so paint
        // can skip them.
        m_projected.append({region.id, drawable ? MKMapPointForCoordinate(coordinate) : MKMapPoint{}, drawable});
    }
}

void MapView::fit(const QList<VPNRegion> &regions)
{
    std::vector<VPNNode> nodes;
    nodes.reserve(regions.size());
    for (const VPNRegion &region : regions) {
        Console::printLine(QStringLiteral("Region ") + QString::number(region.id) + QLatin1Char(' ') + region.short_name
                           + QLatin1Char(' ') + RecordText::of(region.location));
        nodes.push_back({region.id, coordinateOf(region.location)});
    }
    QList<MKMapPoint> points;
    points.reserve(qsizetype(nodes.size()));
    for (const VPNNode &node : nodes)
        points.append(MKMapPointForCoordinate(node.coordinate));
    Console::printLine(RecordText::of(points));

    MKMapRect rect = MKMapRectNull;
    // Each point becomes a 1x1 rectangle: starting from MKMapRectNull, points (10,20) and (30,5)
    // give origin (10,5) and size 21x16.
    for (const MKMapPoint &point : points)
        rect = MKMapRectUnion(rect, MKMapRectMake(point.x, point.y, 1.0, 1.0));
    // Queued, so mapRect() still returns the old rectangle when fit() returns; mapRectChanged
    // fires on a later event-loop turn.
    QMetaObject::invokeMethod(
        this,
        [this, rect] {
            m_mapRect = rect;
            Q_EMIT mapRectChanged(m_mapRect);
        },
        Qt::QueuedConnection);
}

// ---- What is shown ---------------------------------------------------------------------------

MapView::Viewport MapView::viewport() const
{
    // A panned or zoomed view is kept exactly, but clamped again because the widget may have been
    // resized.
    if (m_userViewport)
        return clamped(*m_userViewport);
    // The whole region fits: its width, and the larger of its northern and southern halves
    // (Mercator stretches the half nearer the pole) on both sides of the centre.
    const CLLocationCoordinate2D center = m_region.center;
    const MKMapPoint c = MKMapPointForCoordinate(center);
    const double north = MKMapPointForCoordinate({center.latitude + m_region.span.latitudeDelta / 2, 0}).y;
    const double south = MKMapPointForCoordinate({center.latitude - m_region.span.latitudeDelta / 2, 0}).y;
    const double height = 2 * std::max(c.y - north, south - c.y);
    // A longitude span of 90 degrees is a quarter of the world, 2^26 map points.
    const double width = m_region.span.longitudeDelta / 360.0 * kWorld;
    // The larger map-points-per-pixel ratio wins, so both the width and the height fit; max(1,
    // ...) avoids dividing by a zero-sized widget.
    const double scale = std::max(width / std::max(1, this->width()), height / std::max(1, this->height()));
    // A zero or non-finite scale, such as from a zero span, falls back to the whole world's height
    // in view.
    return clamped({c, std::isfinite(scale) && scale > 0 ? scale : kWorld / std::max(1, this->height())});
}

MapView::Viewport MapView::clamped(Viewport v) const
{
    const double h = std::max(1, height());
    // Never more than the world's height, never closer than the closest zoom.
    v.scale = std::clamp(v.scale, kMinimumScale, kWorld / h);
    const double halfHeight = h * v.scale / 2;
    // A view taller than the world is pinned to its middle; otherwise the centre stays at least
    // half a view from each edge.
    v.center.y = halfHeight * 2 >= kWorld ? kWorld / 2 : std::clamp(v.center.y, halfHeight, kWorld - halfHeight);
    // fmod keeps the sign, so -10 stays -10 and adding the world gives 2^28 - 10.
    v.center.x = std::fmod(v.center.x, kWorld);
    if (v.center.x < 0)
        v.center.x += kWorld;
    return v;
}

MKMapRect MapView::visibleMapRect() const
{
    const Viewport v = viewport();
    const double w = width() * v.scale;
    const double h = height() * v.scale;
    return MKMapRectMake(v.center.x - w / 2, v.center.y - h / 2, w, h);
}

void MapView::showViewport(const Viewport &v)
{
    // Storing the clamped viewport keeps the exact pan and zoom for the next paint and the next
    // drag step.
    m_userViewport = clamped(v);
    const double w = width() * m_userViewport->scale;
    const double h = height() * m_userViewport->scale;
    const MKMapRect shown = MKMapRectMake(m_userViewport->center.x - w / 2, m_userViewport->center.y - h / 2, w, h);
    // The region is derived from the shown rectangle, so mapRegion() follows panning and zooming.
    m_region = MKCoordinateRegionForMapRect(shown);
    Q_EMIT mapRegionChanged(m_region);
    update();
}

// ---- Drawing ---------------------------------------------------------------------------------

const QPixmap &MapView::markerPixmap(bool chosen)
{
    // Both pixmaps are rebuilt only when the device pixel ratio changes; the initial 0 forces the
    // first build.
    const qreal ratio = devicePixelRatioF();
    if (m_markerPixmapRatio != ratio) {
        for (int i = 0; i < 2; ++i) {
            QPixmap pixmap(kMarkerSize * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            // A soft shadow under the tip, then the pin: a round head narrowing to the tip.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 55));
            p.drawEllipse(QPointF(kMarkerTip.x(), kMarkerTip.y() + 0.5), 4.5, 1.8);
            QPainterPath head;
            head.addEllipse(QPointF(12, 11), 9.5, 9.5);
            QPainterPath point;
            point.moveTo(4.2, 16.5);
            point.quadTo(9.5, 21.5, kMarkerTip.x(), kMarkerTip.y());
            point.quadTo(14.5, 21.5, 19.8, 16.5);
            point.closeSubpath();
            p.setPen(QPen(Qt::white, 1.8));
            p.setBrush(i == 1 ? chosenMarkerColor() : markerColor());
            // Head and point are united into one outline so that the white stroke does not cross
            // their overlap.
            p.drawPath(head.united(point));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(12, 11), 3.6, 3.6);
            m_markerPixmaps[i] = pixmap;
        }
        m_markerPixmapRatio = ratio;
    }
    return m_markerPixmaps[chosen ? 1 : 0];
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), oceanColor());

    const Viewport v = viewport();
    const double s = v.scale;
    const double left = v.center.x - width() * s / 2;
    const double top = v.center.y - height() * s / 2;
    const double right = left + width() * s;

    // The world repeats east and west: copy k is drawn shifted by k worlds. The copy that covers
    // most of the view is filled as one path; the others only with the shapes they show.
    const int firstCopy = static_cast<int>(std::floor(left / kWorld));
    // With left = -100 and right = 1000, copies -1 and 0 are drawn.
    const int lastCopy = static_cast<int>(std::floor(right / kWorld));
    int mainCopy = firstCopy;
    double mainCover = -1;
    for (int k = firstCopy; k <= lastCopy; ++k) {
        // Overlap of copy k's span with [left, right]; the strict comparison keeps the first copy
        // on ties.
        const double cover = std::min(right, (k + 1) * kWorld) - std::max(left, k * kWorld);
        if (cover > mainCover) {
            mainCover = cover;
            mainCopy = k;
        }
    }

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(landColor());
    const QRectF shown(left, top, right - left, height() * s);
    for (int k = firstCopy; k <= lastCopy; ++k) {
        // Maps point (x, y) of copy k to pixel ((x + k * kWorld - left) / s, (y - top) / s).
        p.setTransform(QTransform(1 / s, 0, 0, 1 / s, (k * kWorld - left) / s, -top / s));
        if (k == mainCopy) {
            p.drawPath(WorldLand::path());
            continue;
        }
        const QRectF inCopy = shown.translated(-k * kWorld, 0);
        for (const WorldLand::Shape &shape : WorldLand::shapes())
            if (shape.bounds.intersects(inCopy))
                p.drawPath(shape.path);
    }
    p.resetTransform();

    // Markers, the chosen one last so that it is on top.
    const std::optional<qint64> chosen = m_ctrl ? m_ctrl->currentRegion() : std::nullopt;
    const QPixmap &plain = markerPixmap(false);
    const QPixmap &green = markerPixmap(true);
    // A margin of one marker size on each side keeps markers whose point lies just off screen
    // showing their visible part.
    const QRectF area = QRectF(rect()).adjusted(-kMarkerSize.width(), -kMarkerSize.height(), kMarkerSize.width(),
                                                kMarkerSize.height());
    const auto draw = [&](const ProjectedRegion &marker, const QPixmap &pixmap) {
        for (int k = firstCopy; k <= lastCopy; ++k) {
            const QPointF at((marker.point.x + k * kWorld - left) / s, (marker.point.y - top) / s);
            if (area.contains(at))
                p.drawPixmap(at - kMarkerTip, pixmap);
        }
    };
    const ProjectedRegion *chosenMarker = nullptr;
    for (const ProjectedRegion &marker : m_projected) {
        if (!marker.drawable)
            continue;
        // Only the first marker with the chosen id is held back for last; any later duplicates
        // draw green in list order.
        if (chosen && *chosen == marker.id && !chosenMarker) {
            chosenMarker = &marker;
            continue;
        }
        draw(marker, chosen && *chosen == marker.id ? green : plain);
    }
    if (chosenMarker)
        draw(*chosenMarker, green);
}

// ---- Panning and zooming ---------------------------------------------------------------------

void MapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Freezing the current view as the user viewport makes the following moves pan from exactly
    // what is shown.
    m_dragFrom = event->position();
    m_userViewport = viewport();
    setCursor(Qt::ClosedHandCursor);
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return QWidget::mouseMoveEvent(event);
    Viewport v = viewport();
    const QPointF delta = event->position() - *m_dragFrom;
    // Each move pans by what the pointer moved since the previous event, not since the press.
    m_dragFrom = event->position();
    // Dragging right by 10 pixels at scale 4 moves the centre 40 map points west, so the map
    // follows the pointer.
    v.center.x -= delta.x() * v.scale;
    v.center.y -= delta.y() * v.scale;
    showViewport(v);
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragFrom)
        return QWidget::mouseReleaseEvent(event);
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void MapView::wheelEvent(QWheelEvent *event)
{
    // One standard notch is 120 eighths of a degree; some devices send fractions of a notch, and
    // horizontal-only scrolling gives 0.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return QWidget::wheelEvent(event);
    const Viewport v = viewport();
    const QPointF at = event->position();
    // The map point under the pointer stays under it.
    const double left = v.center.x - width() * v.scale / 2;
    const double top = v.center.y - height() * v.scale / 2;
    const MKMapPoint under{left + at.x() * v.scale, top + at.y() * v.scale};
    Viewport zoomed = v;
    // One notch up divides the scale by 1.25 (zooming in) and one down multiplies it, within the
    // same limits as clamped().
    zoomed.scale = std::clamp(v.scale * std::pow(kWheelZoom, -notches), kMinimumScale, kWorld / std::max(1, height()));
    // Solves left' + at.x * scale' = under.x for the new centre, so the point under the pointer
    // stays fixed.
    zoomed.center.x = under.x - at.x() * zoomed.scale + width() * zoomed.scale / 2;
    zoomed.center.y = under.y - at.y() * zoomed.scale + height() * zoomed.scale / 2;
    showViewport(zoomed);
    event->accept();
}
