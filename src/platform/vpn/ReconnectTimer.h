#pragma once

#include <QObject>
#include <QTimer>

// A single-shot timer of the VPN manager (on-demand reconnection, the deadline of an attempt);
// tests replace it to run time themselves.
class ReconnectTimer : public QObject
{
    Q_OBJECT
public:
    explicit ReconnectTimer(QObject *parent = nullptr);

    virtual void start(int delayMs);
    virtual void stop();
    virtual bool isActive() const;

Q_SIGNALS:
    void timeout();

private:
    QTimer m_timer;
};
