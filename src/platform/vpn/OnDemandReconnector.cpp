/*
 * Schedules restarts of an ended tunnel. tunnelEnded starts the timer, and due then calls the
 * reconnect function. When offline, due marks a wait that onlineChanged later resumes. A start
 * refused at once goes back through tunnelEnded. tunnelUp and disarm clear the count and stop the
 * timer.
 */
#include "platform/vpn/OnDemandReconnector.h"

#include "platform/vpn/NetworkConnectivity.h"

#include <algorithm>

OnDemandReconnector::OnDemandReconnector(NetworkConnectivity *connectivity, std::function<bool()> reconnect, QObject *parent)
    : QObject(parent), m_connectivity(connectivity), m_reconnect(std::move(reconnect))
{
    setTimer(std::make_unique<ReconnectTimer>());
    if (connectivity)
        connect(connectivity, &NetworkConnectivity::onlineChanged, this, &OnDemandReconnector::onlineChanged);
}

int OnDemandReconnector::delayMs(int attempt)
{
    if (attempt <= 0)
        return 0;
    // Attempt 0 waits 0 ms, attempt 1 waits 1000 ms and attempt 2 waits 2000 ms. Attempt 7 would
    // reach 64000, so maximumDelayMs caps it. The limit on the exponent keeps the shift inside
    // int.
    const int exponent = std::min(attempt - 1, 16);
    return std::min(1000 << exponent, maximumDelayMs);
}

void OnDemandReconnector::setTimer(std::unique_ptr<ReconnectTimer> timer)
{
    m_timer = std::move(timer);
    connect(m_timer.get(), &ReconnectTimer::timeout, this, &OnDemandReconnector::due);
}

void OnDemandReconnector::arm()
{
    m_armed = true;
}

void OnDemandReconnector::disarm()
{
    m_armed = false;
    m_waitingForNetwork = false;
    m_attempt = 0;
    m_timer->stop();
}

void OnDemandReconnector::tunnelUp()
{
    m_attempt = 0;
    m_waitingForNetwork = false;
    m_timer->stop();
}

void OnDemandReconnector::tunnelEnded()
{
    // A running timer or a wait for the network already holds the next attempt, so a repeated end
    // neither reschedules it nor raises the count.
    if (!m_armed || m_timer->isActive() || m_waitingForNetwork)
        return;
    m_timer->start(delayMs(m_attempt));
    ++m_attempt;
}

void OnDemandReconnector::due()
{
    if (!m_armed)
        return;
    if (m_connectivity && !m_connectivity->isOnline()) {
        m_waitingForNetwork = true;
        return;
    }
    if (!m_reconnect())
        tunnelEnded();
}

void OnDemandReconnector::onlineChanged(bool online)
{
    if (!online || !m_waitingForNetwork || !m_armed)
        return;
    m_waitingForNetwork = false;
    if (!m_reconnect())
        tunnelEnded();
}
