/*
 * Lays out one child edge to edge and paints a rounded path behind it, filled first and then
 * stroked, each only when its colour is set.
 */
#include "ui/kit/DecoratedBox.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

DecoratedBox::DecoratedBox(QWidget *content, Decoration decoration, QWidget *parent)
    : QWidget(parent)
    , m_decoration(decoration)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

void DecoratedBox::setDecoration(const Decoration &decoration)
{
    m_decoration = decoration;
    update();
}

void DecoratedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the path, so stroking insets it by half the line width: a 2-pixel line on
    // a 100 x 40 widget traces a 98 x 38 box.
    const qreal inset = m_decoration.stroke ? m_decoration.lineWidth / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // A capsule's radius follows that inset box, 19 in the example.
    const qreal radius = m_decoration.capsule ? box.height() / 2 : m_decoration.cornerRadius;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    if (m_decoration.fill)
        painter.fillPath(path, *m_decoration.fill);
    if (m_decoration.stroke) {
        QPen pen(*m_decoration.stroke, m_decoration.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawPath(path);
    }
}
