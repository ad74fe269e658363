#pragma once

#include "ui/map/MKCoordinateRegion.h"
#include "ui/map/MKMapRect.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class KorvaneController;
struct VPNRegion;

// The world map beside the region list: the land in Web Mercator, one marker per region of the
// controller's list (green for the chosen one, gray otherwise), panned with the mouse and zoomed
// with the wheel. Each delivery of the controller's chosen region recentres it on that region.
class MapView : public QWidget
{
    Q_OBJECT
public:
    struct Marker {
        qint64 id = 0;
        QColor color;
        CLLocationCoordinate2D coordinate;

        bool operator==(const Marker &) const = default;
    };

    // Centred on 54.0, 15.0, spanning 20,000,000 m north to south and east to west.
    static MKCoordinateRegion initialRegion();
    // Spans of the region shown around a newly chosen region, in metres each way.
    static constexpr double recentringDistance = 10'000'000.0;
    static QColor chosenMarkerColor();
    static QColor markerColor();
    static QColor oceanColor();
    static QColor landColor();

    explicit MapView(KorvaneController *ctrl, QWidget *parent = nullptr);
    // `mapRect` is the rectangle fit() writes; the map does not draw from it.
    MapView(KorvaneController *ctrl, MKMapRect mapRect, QWidget *parent = nullptr);

    // The region the map shows; panning and zooming write it, and so does each recentring.
    MKCoordinateRegion mapRegion() const { return m_region; }
    void setMapRegion(const MKCoordinateRegion &region);
    MKMapRect mapRect() const { return m_mapRect; }

    // One marker per region of the controller's list, in list order.
    QList<Marker> markers() const;
    // The part of the world shown at the widget's current size, in map points (x may run past
    // the world's edges: the world repeats east and west).
    MKMapRect visibleMapRect() const;

    // Prints each region and the map points of their locations, and queues the rectangle that
    // holds them all (the null rectangle for none) as mapRect().
    void fit(const QList<VPNRegion> &regions);

    QSize sizeHint() const override { return {500, 600}; }
    QSize minimumSizeHint() const override { return {100, 100}; }

Q_SIGNALS:
    void mapRegionChanged(const MKCoordinateRegion &region);
    void mapRectChanged(const MKMapRect &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // What is on screen: the map point at the widget's centre and map points per pixel.
    struct Viewport {
        MKMapPoint center;
        double scale = 1;
    };

    void recentre(std::optional<qint64> regionId);
    void projectMarkers();
    Viewport viewport() const;
    // Keeps the view inside the world north to south and wraps it east to west.
    Viewport clamped(Viewport v) const;
    void showViewport(const Viewport &v);
    const QPixmap &markerPixmap(bool chosen);

    QPointer<KorvaneController> m_ctrl;
    MKMapRect m_mapRect;
    MKCoordinateRegion m_region;
    // Set while the user pans or zooms: the exact view, so that the region written back does not
    // drift through the Mercator stretch; cleared whenever the region is set from outside.
    std::optional<Viewport> m_userViewport;
    std::optional<QPointF> m_dragFrom;

    struct ProjectedRegion {
        qint64 id = 0;
        MKMapPoint point;
        bool drawable = false;
    };
    QList<ProjectedRegion> m_projected;
    QPixmap m_markerPixmaps[2];
    qreal m_markerPixmapRatio = 0;
};
