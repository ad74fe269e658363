/*
 * Reports NotAvailable to prepareDefaultCollection on a later event-loop turn, never within the
 * call.
 */
#include "platform/keychain/UnavailableKeychainBackend.h"

#include <QTimer>

void UnavailableKeychainBackend::prepareDefaultCollection(std::function<void(int status)> done)
{
    QTimer::singleShot(0, [done = std::move(done)] { done(NotAvailable); });
}
