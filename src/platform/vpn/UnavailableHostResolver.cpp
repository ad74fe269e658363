/*
 * Answers every look-up with no address and the stored reason, never resolving anything.
 */
#include "platform/vpn/UnavailableHostResolver.h"

#include <QTimer>

UnavailableHostResolver::UnavailableHostResolver(QString reason, QObject *parent)
    : HostResolver(parent)
    , m_reason(std::move(reason))
{
}

void UnavailableHostResolver::lookUp(const QString &, QObject *context, Callback done)
{
    // The zero-delay post runs done after lookUp returns, and drops it if context is destroyed
    // first.
    QTimer::singleShot(0, context, [done = std::move(done), reason = m_reason] { done({{}, reason}); });
}
