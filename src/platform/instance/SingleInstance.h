#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running copy of the application per user and session, the freedesktop way. claim() is
// made once, early at start-up (before anything else of the application runs):
//  - On the session bus, the copy that owns the well-known name `applicationId` (the reverse-DNS
//    identifier, e.g. io.korvane.Korvane) runs, and serves org.freedesktop.Application at the
//    path made from it (/io/korvane/Korvane). A later launch finds the name owned and calls
//    Activate there, passing the activation token it was started with.
//  - Without a session bus, the copy that holds the lock file "<applicationId>.lock" in the
//    user's runtime folder ($XDG_RUNTIME_DIR, private to the user) runs, and listens on the
//    local socket "<applicationId>.socket" beside it; a later launch connects and asks it to
//    activate (one line "activate [TOKEN]", answered "ok").
// However a copy ends, its claim goes with it: the bus drops the names of a connection that
// closed, and a lock whose process is gone is taken over (its leftover socket made anew).
// Nothing waits without bound: each bus call ends after busCallTimeoutMs, and asking the running
// copy after activationTimeoutMs (it answers from its event loop, which may still be starting).
// A bus that does not answer leaves the decision to the socket.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Claim {
        // No other copy runs: this one carries on, and answers later launches.
        first,
        // Another copy runs and was asked to come to the front: this one ends.
        handedOver,
        // Another copy runs but did not answer in time (see errorString()): this one ends too.
        unanswered,
    };
    // How this copy holds its claim.
    enum class Means { none, sessionBus, localSocket };

    static constexpr int busCallTimeoutMs = 2000;
    static constexpr int activationTimeoutMs = 5000;

    explicit SingleInstance(QString applicationId, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    Means means() const { return m_means; }
    // Why the running copy could not be asked, or why this copy holds no claim although first.
    QString errorString() const { return m_error; }

    // The object path of org.freedesktop.Application for `applicationId`.
    static QString objectPath(const QString &applicationId);
    // The local socket's path, in the user's runtime folder.
    QString socketPath() const;

Q_SIGNALS:
    // A later launch asked this copy to come to the front, with the activation token it was
    // started with (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID), or an empty one.
    void activationRequested(const QString &activationToken);

public Q_SLOTS:
    // org.freedesktop.Application.Activate(a{sv} platform_data), called over the session bus.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);

private:
    std::optional<Claim> claimOnBus();
    Claim claimWithSocket();
    Claim activateThroughSocket();
    void acceptActivation();
    void readActivation(QLocalSocket *peer);
    void releaseBusName();

    QString m_id;
    Means m_means = Means::none;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
