/*
 * Every start returns a connectionFailed error carrying the reason given at construction; nothing
 * else happens.
 */
#include "platform/vpn/UnavailableVPNConnection.h"

#include "platform/vpn/NEVPNError.h"

UnavailableVPNConnection::UnavailableVPNConnection(QString reason, QObject *parent)
    : NEVPNConnection(parent)
    , m_reason(std::move(reason))
{
}

std::optional<Error> UnavailableVPNConnection::startVPNTunnel()
{
    return NEVPNError::make(NEVPNError::connectionFailed, m_reason);
}
