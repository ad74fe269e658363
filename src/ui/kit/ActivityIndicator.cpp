/*
 * Spinner made of kSpokes spokes drawn around the widget's centre. A timer runs only between
 * showEvent and hideEvent; each tick advances m_step and repaints. paintEvent fades each spoke by
 * how far it lags behind m_step.
 */
#include "ui/kit/ActivityIndicator.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

ActivityIndicator::ActivityIndicator(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_timer(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // One full turn takes 12 steps of 80 ms each, so 960 ms.
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

bool ActivityIndicator::isAnimating() const
{
    return m_timer->isActive();
}

QSize ActivityIndicator::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.5;
    QColor color = palette().color(QPalette::WindowText);
    // The pen is a tenth of the shorter side, but never thinner than 1.5; at 20 px it is 2.
    QPen pen(color, qMax<qreal>(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; the ones behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // With 12 spokes, age 0 gives alpha 1.0 and age 11 gives 0.25. Age 4 gives 1 − 0.75·4/11 ≈
        // 0.73.
        color.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        pen.setColor(color);
        painter.setPen(pen);
        // Spoke 0 points straight up (y grows downward), and later spokes go clockwise.
        const qreal angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        // The outer end is pulled in by half the pen width so the round cap stays inside the
        // circle.
        painter.drawLine(QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         QPointF(std::cos(angle) * (outer - pen.widthF() / 2), std::sin(angle) * (outer - pen.widthF() / 2)));
    }
}
