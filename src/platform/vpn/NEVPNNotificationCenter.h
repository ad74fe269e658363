#pragma once

#include <QObject>

class NEVPNConnection;

// Carries the tunnel's status-change notification from any connection to every observer.
class NEVPNNotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NEVPNNotificationCenter &defaultCenter();

    void postStatusDidChange(NEVPNConnection *connection);

Q_SIGNALS:
    // Posted at each status change, with the connection whose status changed.
    void statusDidChange(NEVPNConnection *connection);

private:
    NEVPNNotificationCenter() = default;
};
