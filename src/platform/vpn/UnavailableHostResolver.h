#pragma once

#include "platform/vpn/HostResolver.h"

// Stands in for the host resolver when the vpn module cannot be loaded: every look-up ends,
// on the main loop, with no address and the reason.
class UnavailableHostResolver final : public HostResolver
{
    Q_OBJECT
public:
    explicit UnavailableHostResolver(QString reason, QObject *parent = nullptr);

    void lookUp(const QString &name, QObject *context, Callback done) override;

private:
    QString m_reason;
};
