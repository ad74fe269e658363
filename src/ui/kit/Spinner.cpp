/*
 * Draws an indeterminate progress spinner and animates it only while visible. Showing the widget
 * starts an 80 ms timer, each tick moves the darkest spoke one place on and repaints, and hiding
 * stops the timer.
 */
#include "ui/kit/Spinner.h"

#include <QPainter>
#include <QTimerEvent>

Spinner::Spinner(QWidget *parent)
    : QWidget(parent)
{
    // Clicks pass through to whatever lies under the spinner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("In progress"));
}

void Spinner::showEvent(QShowEvent *)
{
    m_timer.start(80, this);
}

void Spinner::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

void Spinner::timerEvent(QTimerEvent *event)
{
    // Other timers go on to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    m_step = (m_step + 1) % spokes;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(QColor(60, 60, 67), qMax(1.5, side / 12.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (m_step - i + spokes) % spokes;
        QColor color = pen.color();
        // The alpha runs from 1.0 for the current spoke (age 0) down to 0.2 for the oldest (age 11
        // of 12).
        color.setAlphaF(1.0 - 0.8 * age / qreal(spokes - 1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokes);
        // Stopping half a pen width short of the outer radius keeps the round cap inside the
        // widget.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}
