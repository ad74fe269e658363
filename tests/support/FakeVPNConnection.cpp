/*
 * Counts tunnel starts and stops and lets a test set the status, optionally announcing it through
 * the default notification center.
 */
#include "support/FakeVPNConnection.h"

#include "platform/vpn/NEVPNNotificationCenter.h"

std::optional<Error> FakeVPNConnection::startVPNTunnel()
{
    ++starts;
    return startError;
}

void FakeVPNConnection::stopVPNTunnel()
{
    ++stops;
}

void FakeVPNConnection::setStatus(NEVPNStatus status, bool post)
{
    m_status = status;
    if (post)
        NEVPNNotificationCenter::defaultCenter().postStatusDidChange(this);
}
