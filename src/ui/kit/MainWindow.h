#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

// The application's main window: the one content window, once the shell registered it.
// Screens size it through here; without one, nothing is resized.
class MainWindow
{
public:
    MainWindow() = delete;

    static QWidget *get();
    static void set(QWidget *window);

    // Sets the window's content size (below the window's menu bar, when it has one inside
    // the window), keeping its lower-left corner where it was (where the window system lets
    // a client place windows; elsewhere only the size changes), and redraws at once. A window
    // that would grow above the top of its screen's available area stops there.
    static void resizeKeepingBottomLeft(QWidget *window, QSize size);

    // Sizes the main window's content to 300 x 600 in compact view and 800 x 600 otherwise.
    static void resizeMainWindow(bool compact);
};
