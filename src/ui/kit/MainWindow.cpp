#include "ui/kit/MainWindow.h"

#include <QGuiApplication>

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
    const QRect before = window->frameGeometry();
    window->resize(size);
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        const QRect after = window->frameGeometry();
        window->move(before.left(), before.bottom() - after.height() + 1);
    }
    if (window->isVisible())
        window->repaint();
}

void MainWindow::resizeMainWindow(bool compact)
{
    resizeKeepingBottomLeft(get(), compact ? QSize(300, 600) : QSize(800, 600));
}
