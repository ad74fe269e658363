#pragma once

#include <QToolButton>

// A button that opens its menu as soon as it is pressed (a click, Space) and, for assistive
// technology, through its accessibility actions (see ButtonAccessible): Qt's own
// "ShowMenu" action does nothing for a button of this kind.
class MenuButton : public QToolButton
{
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);

    // Opens the menu on the next turn of the event loop. The open menu runs a loop of its own
    // until it closes; the caller (an accessibility request) is answered first.
    void openMenuLater();
};
