/*
 * Forwards status, start and stop to the owning NetworkManagerVPNManager, which keeps all tunnel
 * state; this object holds only that pointer.
 */
#include "platform/vpn/NetworkManagerVPNConnection.h"

#include "platform/vpn/NetworkManagerVPNManager.h"

NetworkManagerVPNConnection::NetworkManagerVPNConnection(NetworkManagerVPNManager *manager)
    : NEVPNConnection(manager), m_manager(manager)
{
}

NEVPNStatus NetworkManagerVPNConnection::status() const
{
    return m_manager->status();
}

std::optional<Error> NetworkManagerVPNConnection::startVPNTunnel()
{
    return m_manager->start();
}

void NetworkManagerVPNConnection::stopVPNTunnel()
{
    m_manager->stop();
}
