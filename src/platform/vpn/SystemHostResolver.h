#pragma once

#include "platform/vpn/HostResolver.h"

// The system's resolver (getaddrinfo through GLib's resolver, on its threads): /etc/hosts,
// then DNS as the system is configured. A look-up that has not answered within timeoutMs ends
// with an error, so a resolver that never answers cannot hold up a connect.
class SystemHostResolver final : public HostResolver
{
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 10000;

    explicit SystemHostResolver(QObject *parent = nullptr);

    void lookUp(const QString &name, QObject *context, Callback done) override;

    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }

private:
    int m_timeoutMs = defaultTimeoutMs;
};
