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
    window->resize(size);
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
