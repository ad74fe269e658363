#pragma once

#include "platform/vpn/ReconnectTimer.h"

#include <QList>

// A reconnect timer whose time the test runs: it records each requested delay and fires only
// when told to.
class ManualReconnectTimer final : public ReconnectTimer
{
    Q_OBJECT
public:
    using ReconnectTimer::ReconnectTimer;

    void start(int delayMs) override
    {
        delays.append(delayMs);
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // Lets the pending delay run out (no-op when none is pending).
    void elapse()
    {
        if (!m_active)
            return;
        m_active = false;
        Q_EMIT timeout();
    }

    QList<int> delays;

private:
    bool m_active = false;
};
