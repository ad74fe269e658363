#pragma once

#include <QToolButton>

// A borderless button that opens its menu as soon as it is pressed (a click, Space) and, for
// assistive technology, through its accessibility actions (see ButtonAccessible): Qt's own
// "ShowMenu" action does nothing for a button of this kind. It shows its icon, its text and,
// right after the text on the same line, the menu's arrow (a tool button's own arrow sits in
// its lower corner). Everything is drawn in the button's palette, the one of the screen it is
// on: no style sheet, which would take it out of that palette.
class MenuButton : public QToolButton
{
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);

    // Opens the menu on the next turn of the event loop. The open menu runs a loop of its own
    // until it closes; the caller (an accessibility request) is answered first.
    void openMenuLater();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int horizontalMargin = 6;
    static constexpr int verticalMargin = 3;
    static constexpr int spacing = 4;
    static constexpr int arrowWidth = 8;
};
