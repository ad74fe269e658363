#pragma once

#include "platform/vpn/ReconnectTimer.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class NetworkConnectivity;

// On-demand connection while the application runs: once armed (the profile was started with
// on-demand on), a tunnel that ends is started again, at once the first time, then after a
// delay that doubles up to a minute, and never while the system reports no network (the
// attempt then waits for the network to come back). Disarming (the user's stop, on-demand
// switched off, the profile removed) cancels any pending attempt; a tunnel that comes up
// resets the delay.
class OnDemandReconnector : public QObject
{
    Q_OBJECT
public:
    static constexpr int maximumDelayMs = 60000;

    // `reconnect` starts the tunnel and returns false when the start was refused at once.
    OnDemandReconnector(NetworkConnectivity *connectivity, std::function<bool()> reconnect, QObject *parent = nullptr);

    // The wait before attempt `attempt` (0 for the first after the tunnel ended).
    static int delayMs(int attempt);

    // Replaces the timer (tests run time themselves).
    void setTimer(std::unique_ptr<ReconnectTimer> timer);

    void arm();
    void disarm();
    bool isArmed() const { return m_armed; }

    // The tunnel came up: the next end starts again at once.
    void tunnelUp();
    // The tunnel ended (or an attempt failed): schedules the next attempt when armed.
    void tunnelEnded();

    // Attempts scheduled since the tunnel was last up.
    int attempts() const { return m_attempt; }
    bool isWaitingForNetwork() const { return m_waitingForNetwork; }

private:
    void due();
    void onlineChanged(bool online);

    QPointer<NetworkConnectivity> m_connectivity;
    std::function<bool()> m_reconnect;
    std::unique_ptr<ReconnectTimer> m_timer;
    bool m_armed = false;
    bool m_waitingForNetwork = false;
    int m_attempt = 0;
};
