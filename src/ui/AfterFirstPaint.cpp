/*
 * Runs the action once, after the window's first paint or after latestMs, whichever comes first:
 * the first Paint event queues fire(), the single-shot timer calls it directly, and m_fired lets
 * only the first call run the action.
 */
#include "ui/AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

void AfterFirstPaint::run(QWidget *window, std::function<void()> action, int latestMs)
{
    // Parented to the window, so it is freed along with the window if fire() never runs.
    new AfterFirstPaint(window, std::move(action), latestMs);
}

AfterFirstPaint::AfterFirstPaint(QWidget *window, std::function<void()> action, int latestMs)
    : QObject(window)
    , m_action(std::move(action))
{
    window->installEventFilter(this);
    QTimer::singleShot(latestMs, this, &AfterFirstPaint::fire);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == parent()) {
        watched->removeEventFilter(this);
        // The window's children are drawn in the same pass: run once it is over.
        QMetaObject::invokeMethod(this, &AfterFirstPaint::fire, Qt::QueuedConnection);
    }
    return false;
}

void AfterFirstPaint::fire()
{
    // Both the timer and the queued call can arrive, and the later one is ignored.
    if (m_fired)
        return;
    m_fired = true;
    if (parent())
        parent()->removeEventFilter(this);
    m_action();
    deleteLater();
}
