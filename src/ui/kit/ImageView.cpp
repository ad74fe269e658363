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
    m_pixmap = pixmap;
    updateGeometry();
    update();
}

void ImageView::setAsset(const QString &name)
{
    m_assetName = name;
    // Vector artwork is rendered large enough for any frame it is fitted into.
    setPixmap(AssetCatalog::image(name, QSize(512, 512)));
}

QSize ImageView::sizeHint() const
{
    return m_pixmap.isNull() ? QSize(0, 0) : m_pixmap.deviceIndependentSize().toSize();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF source = m_pixmap.deviceIndependentSize();
    const QSizeF fitted = source.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
}
