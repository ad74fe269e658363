/*
 * Application-wide event filter that keeps top-level widgets from being maximised. During a
 * window's Polish event it drops the maximise-button hint, and when a window's state turns
 * maximised it clears that state again. It watches events without ever consuming one.
 */
#include "ui/WindowZoomGuard.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

WindowZoomGuard::WindowZoomGuard(QObject *parent)
    : QObject(parent)
{
}

void WindowZoomGuard::install()
{
    qApp->installEventFilter(new WindowZoomGuard(qApp));
}

bool WindowZoomGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow())
        return false;
    switch (event->type()) {
    case QEvent::Polish:
        // Sent before the window is first shown, while its flags can still change freely.
        if (!widget->isVisible() && widget->windowFlags().testFlag(Qt::WindowMaximizeButtonHint))
            widget->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        break;
    case QEvent::WindowStateChange:
        if (widget->windowState().testFlag(Qt::WindowMaximized)) {
            // The state is cleared on a later turn of the event loop rather than inside the
            // notification. The widget is the timer's context, so the call is dropped if the
            // widget is destroyed first.
            QTimer::singleShot(0, widget, [widget] {
                widget->setWindowState(widget->windowState() & ~Qt::WindowMaximized);
            });
        }
        break;
    default:
        break;
    }
    return false;
}
