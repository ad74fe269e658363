/*
 * Wraps a single-shot QTimer behind virtual methods and forwards its timeout, so a subclass can
 * replace real time.
 */
#include "platform/vpn/ReconnectTimer.h"

ReconnectTimer::ReconnectTimer(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReconnectTimer::timeout);
}

void ReconnectTimer::start(int delayMs)
{
    m_timer.start(delayMs);
}

void ReconnectTimer::stop()
{
    m_timer.stop();
}

bool ReconnectTimer::isActive() const
{
    return m_timer.isActive();
}
