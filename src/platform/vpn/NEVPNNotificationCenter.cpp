/*
 * A single lazily built center whose post method re-emits statusDidChange to every connected
 * observer.
 */
#include "platform/vpn/NEVPNNotificationCenter.h"

NEVPNNotificationCenter &NEVPNNotificationCenter::defaultCenter()
{
    static NEVPNNotificationCenter center;
    return center;
}

void NEVPNNotificationCenter::postStatusDidChange(NEVPNConnection *connection)
{
    Q_EMIT statusDidChange(connection);
}
