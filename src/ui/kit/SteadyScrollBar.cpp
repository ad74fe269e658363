#include "ui/kit/SteadyScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

SteadyScrollBar::Look SteadyScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.movable = minimum() < maximum();
    look.atMinimum = sliderPosition() == minimum();
    look.atMaximum = sliderPosition() == maximum();
    look.size = size();
    return look;
}

void SteadyScrollBar::sliderChange(SliderChange change)
{
    // A range or steps that leave the picture as it was last painted need no repaint (a
    // repaint already asked for draws the present state anyway).
    const bool rangeOrSteps = change == SliderRangeChange || change == SliderStepsChange;
    if (rangeOrSteps && m_hasPainted && isVisible() && look() == m_painted)
        return;
    QScrollBar::sliderChange(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
    m_hasPainted = true;
    QScrollBar::paintEvent(event);
}
