#include "ui/kit/MainWindow.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace {

QPointer<QWidget> &mainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// The height the window's menu bar takes above its content at `width` (none without one),
// as the window's layout gives it.
int menuBarHeight(QWidget *window, int width)
{
    const QLayout *layout = window->layout();
    QWidget *bar = layout ? layout->menuBar() : nullptr;
    if (!bar || !bar->isVisibleTo(window) || bar->isWindow())
        return 0;
    const int height = bar->heightForWidth(width);
    return height >= 0 ? height : bar->sizeHint().height();
}

} // namespace

QWidget *MainWindow::get()
{
    return mainWindow();
}

void MainWindow::set(QWidget *window)
{
    mainWindow() = window;
}

void MainWindow::resizeKeepingBottomLeft(QWidget *window, QSize size)
{
    if (!window)
        return;
    // Parts of the window that were just shown or hidden change its minimum size only once
    // their layouts have run, innermost first: run them now, or the new size is clamped to a
    // stale minimum.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it)
        if (QLayout *layout = (*it)->layout(); layout && !(*it)->isWindow())
            layout->activate();
    if (window->layout())
        window->layout()->activate();
    const QRect before = window->frameGeometry();
    // The size is the content's: a menu bar inside the window comes on top of it.
    window->resize(size.width(), size.height() + menuBarHeight(window, size.width()));
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        const QRect after = window->frameGeometry();
        int top = before.bottom() - after.height() + 1;
        // Growing upwards never takes the title bar off the screen's top, where the window
        // could no longer be moved (without a window manager nothing else would stop it).
        if (const QScreen *screen = window->screen(); screen && top < screen->availableGeometry().top())
            top = screen->availableGeometry().top();
        window->move(before.left(), top);
    }
    if (window->isVisible())
        window->repaint();
}

void MainWindow::resizeMainWindow(bool compact)
{
    resizeKeepingBottomLeft(get(), compact ? QSize(300, 600) : QSize(800, 600));
}
