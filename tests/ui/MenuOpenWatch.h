#pragma once

#include <QMenu>
#include <QObject>
#include <QTimer>

// Notes that a menu opened, and closes it at once. An open menu runs an event loop of its
// own, in which the test cannot go on: the watch looks from a timer that runs inside it.
class MenuOpenWatch
{
public:
    explicit MenuOpenWatch(QMenu *menu)
        : m_menu(menu)
    {
        QObject::connect(&m_poll, &QTimer::timeout, menu, [this] {
            if (m_menu->isVisible()) {
                m_opened = true;
                m_menu->close();
            }
        });
        m_poll.start(10);
        // Never left open, whatever the test does.
        QTimer::singleShot(5000, menu, [menu] { menu->close(); });
    }

    bool opened() const { return m_opened; }

private:
    QMenu *m_menu;
    QTimer m_poll;
    bool m_opened = false;
};
