#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

// Where the service API's host was last found, so that the application still reaches its
// service while the kill switch's block stands: the block sends DNS nowhere and excepts these
// addresses, and the client goes to them when the name cannot be looked up. They are looked up
// while the network is open (at first use and before each connect; a look-up that finds
// nothing keeps what was found before) and kept in the user defaults, so that a block left by
// an earlier run lets the service through too. A host given as an address needs no look-up.
// Nothing is cached here: every read goes to the user defaults.
class ServiceAddresses : public QObject
{
    Q_OBJECT
public:
    // The process's one instance, created on first use: it hands what was kept to the kill
    // switch's block and looks the host up again.
    static ServiceAddresses &shared();

    // Hands what was kept for the current host to the kill switch's block.
    explicit ServiceAddresses(QObject *parent = nullptr);

    // The host of the bundle's ServerPath (empty without one).
    static QString host();

    // The addresses kept for `host`, in the system's order of preference; none for any other
    // host than the service's.
    static QList<QHostAddress> addressesOf(const QString &host);
    static QList<QHostAddress> addresses() { return addressesOf(host()); }

    // Hands the current host's kept addresses to the block, then looks the host up again
    // without blocking; addressesChanged follows when it was found at other addresses.
    void refresh();

Q_SIGNALS:
    void addressesChanged();
};
