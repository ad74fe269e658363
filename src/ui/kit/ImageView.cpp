#include "ui/kit/ImageView.h"

#include "ui/kit/AssetCatalog.h"

#include <QPainter>

ImageView::ImageView(const QPixmap &pixmap, QWidget *parent)
    : QWidget(parent)
    , m_pixmap(pixmap)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImageView::setPixmap(const QPixmap &pixmap)
{
    m_assetName.clear();
    m_assetSize = {};
    m_icon = {};
    m_pixmap = pixmap;
    updateGeometry();
    update();
}

void ImageView::setAsset(const QString &name)
{
    m_assetName = name;
    m_icon = {};
    // Artwork is laid out as large enough for any frame it is fitted into; it is only made (from
    // the PNGs the build renders) once its shown size is known, so that a small frame decodes a
    // small image.
    m_assetSize = AssetCatalog::hasImage(name) ? QSize(KORVANE_ARTWORK_SIZE, KORVANE_ARTWORK_SIZE) : QSize();
    m_pixmap = {};
    updateGeometry();
    update();
}

void ImageView::setIcon(const QIcon &icon)
{
    m_assetName.clear();
    m_assetSize = {};
    m_pixmap = {};
    m_icon = icon;
    // Like a label's picture, it does not grow into the room around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
    update();
}

QSize ImageView::sizeHint() const
{
    if (!m_icon.isNull())
        return QSize(0, 0);
    if (!m_assetName.isEmpty())
        return m_assetSize.isEmpty() ? QSize(0, 0) : m_assetSize;
    return m_pixmap.isNull() ? QSize(0, 0) : m_pixmap.deviceIndependentSize().toSize();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (!m_icon.isNull()) {
        QPainter painter(this);
        m_icon.paint(&painter, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        return;
    }
    const QSizeF source = m_assetName.isEmpty() ? m_pixmap.deviceIndependentSize() : QSizeF(m_assetSize);
    if (source.isEmpty())
        return;
    const QSizeF fitted = source.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    if (!m_assetName.isEmpty()) {
        const QSize shown = fitted.toSize();
        if (shown.isEmpty())
            return;
        if (m_pixmap.isNull() || m_pixmap.deviceIndependentSize().toSize() != shown)
            m_pixmap = AssetCatalog::image(m_assetName, shown);
        if (m_pixmap.isNull())
            return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
}
