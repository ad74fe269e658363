#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

// Looks up the addresses of a host name, never blocking the caller.
class HostResolver : public QObject
{
    Q_OBJECT
public:
    // The outcome of one look-up: the addresses in the system's order of preference, or none
    // and the reason.
    struct Answer {
        QList<QHostAddress> addresses;
        QString error;
    };
    using Callback = std::function<void(const Answer &)>;

    // The process's resolver: the system's (the vpn module's, loaded on first use) unless a
    // test installed another.
    static HostResolver *shared();
    // Replaces the shared resolver (tests install a fake); null restores the default.
    static void installShared(std::unique_ptr<HostResolver> resolver);
    // Makes `factory` the maker of the default resolver; the vpn module calls this as it loads.
    static void provideDefault(std::function<std::unique_ptr<HostResolver>()> factory);

    // Looks `name` up. `done` runs exactly once, on the main loop and never inside this call,
    // unless `context` is destroyed first (then never).
    virtual void lookUp(const QString &name, QObject *context, Callback done) = 0;

protected:
    using QObject::QObject;
};
