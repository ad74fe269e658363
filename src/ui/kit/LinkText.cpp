/*
 * Sets the label's text colour through its palette, lets QLabel paint the text, then draws a black
 * underline at least one pixel thick beneath it.
 */
#include "ui/kit/LinkText.h"

#include "ui/kit/Style.h"

#include <QPainter>

LinkText::LinkText(const QString &text, const QColor &color, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    setFont(Style::font(Style::TextStyle::body));
}

void LinkText::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The underline spans only the text's bounding box, placed within the contents by the label's
    // alignment, not the widget's full width.
    const QRect textRect = metrics.boundingRect(contentsRect(), int(alignment()), text());
    const int y = textRect.top() + metrics.ascent() + metrics.underlinePos();
    painter.setPen(QPen(Style::black(), qMax(1, metrics.lineWidth())));
    painter.drawLine(textRect.left(), y, textRect.right(), y);
}
