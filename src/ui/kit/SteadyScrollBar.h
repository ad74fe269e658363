#pragma once

#include <QScrollBar>

// A scroll bar that draws itself again only when its picture changes. A new range or page
// step usually moves or resizes the handle, but not always: over a long list the handle
// stays at its smallest at the top whether the list holds 9,000 rows or 10,000, and then
// the bar keeps what it drew (QScrollBar repaints itself at every new range, and a tall
// bar's gradients are costly to fill).
class SteadyScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a range or step change can alter in the picture: where the handle is, whether it
    // can move at all, and which ends it touches.
    struct Look {
        QRect handle;
        bool movable = false;
        bool atMinimum = false;
        bool atMaximum = false;
        QSize size;
        bool operator==(const Look &) const = default;
    };
    Look look() const;

    Look m_painted;
    bool m_hasPainted = false;
};
