#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Runs an action once, on the main loop just after a window was first drawn, so that work the
// first frame does not need waits for it. Should the window not be drawn within `latestMs` (shown
// minimised, or never shown), the action runs then. Deletes itself once it ran, or with the window.
class AfterFirstPaint : public QObject
{
    Q_OBJECT
public:
    static void run(QWidget *window, std::function<void()> action, int latestMs = 3000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AfterFirstPaint(QWidget *window, std::function<void()> action, int latestMs);
    void fire();

    std::function<void()> m_action;
    bool m_fired = false;
};
