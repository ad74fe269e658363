/*
 * Paints a labelled on/off switch on a checkable button. The label sits at the left, and the
 * rounded track follows it after a fixed gap. The track's fill and the knob's side both come from
 * the checked state, and a focus frame is drawn around the track.
 */
#include "ui/kit/SwitchToggle.h"

#include "ui/kit/Style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

SwitchToggle::SwitchToggle(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(Style::font(Style::TextStyle::body));
    setAccessibleName(label);
}

QSize SwitchToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: text 60 px wide and 16 px high gives 60 + 8 + 32 + 4 = 104 by max(16, 18) + 4 = 22.
    return {metrics.horizontalAdvance(text()) + gap + trackWidth + 4, qMax(metrics.height(), trackHeight) + 4};
}

bool SwitchToggle::hitButton(const QPoint &pos) const
{
    // The label and the empty space count as part of the switch, so a click anywhere in the widget
    // flips it.
    return rect().contains(pos);
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.setPen(isEnabled() ? palette().color(QPalette::WindowText) : Style::gray());
    painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());

    // The track starts right after the label and gap, and is centred vertically.
    const QRectF track(textWidth + gap, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    QColor on = Style::blue();
    QColor off(0, 0, 0, 40);
    if (!isEnabled()) {
        // A disabled switch uses the same colours, only fainter.
        on.setAlpha(110);
        off.setAlpha(20);
    }
    QPainterPath path;
    path.addRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    painter.fillPath(path, isChecked() ? on : off);
    const qreal knob = trackHeight - 4;
    // The knob is 14 px with a 2 px inset: off at track.left() + 2, on at track.left() + 32 - 14 -
    // 2 = track.left() + 16.
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.setBrush(Style::white());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus frame surrounds the track by 2 px, not the label.
        option.rect = track.toAlignedRect().adjusted(-2, -2, 2, 2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
