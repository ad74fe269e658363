#pragma once

#include <QObject>

#include <memory>

// Whether the machine has a network to reach anything on, as the system reports it.
class NetworkConnectivity : public QObject
{
    Q_OBJECT
public:
    // The process's view: NetworkManager's unless a test installed another.
    static NetworkConnectivity *shared();
    // Replaces the shared instance (tests install a fake); null restores the default.
    static void installShared(std::unique_ptr<NetworkConnectivity> connectivity);

    // False only when the system says there is no network at all; an unknown state is true.
    virtual bool isOnline() const = 0;

Q_SIGNALS:
    void onlineChanged(bool online);

protected:
    using QObject::QObject;
};
