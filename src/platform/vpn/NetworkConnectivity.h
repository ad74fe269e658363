#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Whether the machine has a network to reach anything on, as the system reports it.
class NetworkConnectivity : public QObject
{
    Q_OBJECT
public:
    // The process's view: NetworkManager's (the vpn module's, loaded on first use) unless a
    // test installed another.
    static NetworkConnectivity *shared();
    // Replaces the shared instance (tests install a fake); null restores the default.
    static void installShared(std::unique_ptr<NetworkConnectivity> connectivity);
    // Makes `factory` the maker of the default view; the vpn module calls this as it loads.
    static void provideDefault(std::function<std::unique_ptr<NetworkConnectivity>()> factory);

    // False only when the system says there is no network at all; an unknown state is true.
    virtual bool isOnline() const = 0;

Q_SIGNALS:
    void onlineChanged(bool online);

protected:
    using QObject::QObject;
};
