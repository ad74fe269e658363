/*
 * Fails every load, save and remove with the stored reason, and hands out one connection that is
 * created with the manager and never changes.
 */
#include "platform/vpn/UnavailableVPNManager.h"

#include "platform/vpn/NEVPNError.h"
#include "platform/vpn/UnavailableVPNConnection.h"

#include <QTimer>

UnavailableVPNManager::UnavailableVPNManager(QString reason, QObject *parent)
    : NEVPNManager(parent)
    , m_reason(std::move(reason))
    , m_connection(new UnavailableVPNConnection(m_reason, this))
{
}

void UnavailableVPNManager::loadFromPreferences(Completion completion)
{
    fail(std::move(completion));
}

void UnavailableVPNManager::saveToPreferences(Completion completion)
{
    fail(std::move(completion));
}

void UnavailableVPNManager::removeFromPreferences(Completion completion)
{
    fail(std::move(completion));
}

NEVPNConnection *UnavailableVPNManager::connection()
{
    return m_connection;
}

void UnavailableVPNManager::fail(Completion completion)
{
    // With this as context, the completion runs on a later main-loop turn, never within the call,
    // and is dropped if the manager is destroyed first.
    QTimer::singleShot(0, this, [completion = std::move(completion), reason = m_reason] {
        completion(NEVPNError::make(NEVPNError::configurationReadWriteFailed, reason));
    });
}
