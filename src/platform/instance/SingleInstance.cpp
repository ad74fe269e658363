#include "platform/instance/SingleInstance.h"

#include "platform/Console.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {
constexpr const char *applicationInterface = "org.freedesktop.Application";
// RequestName's flag and answers, as D-Bus defines them.
constexpr uint doNotQueue = 4;
constexpr uint primaryOwner = 1;
constexpr uint alreadyOwner = 4;
// Longest line a later launch may send over the socket.
constexpr qint64 maxLineBytes = 512;

QDBusMessage busDaemonCall(const char *method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
}

// An activation token as it may be handed on: short, printable ASCII without blanks; anything
// else is dropped.
QString checkedToken(const QString &token)
{
    if (token.isEmpty() || token.size() > 256)
        return {};
    for (const QChar c : token) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return {};
    }
    return token;
}

// The token this launch was started with, to be handed to the running copy.
QString ownToken()
{
    const QString wayland = checkedToken(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
    return wayland.isEmpty() ? checkedToken(qEnvironmentVariable("DESKTOP_STARTUP_ID")) : wayland;
}

// A file of `applicationId` in the user's runtime folder.
QString runtimeFile(const QString &applicationId, const QString &suffix)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(applicationId + suffix);
}

qint64 remaining(const QElapsedTimer &clock, qint64 limitMs)
{
    return std::max<qint64>(0, limitMs - clock.elapsed());
}
} // namespace

SingleInstance::SingleInstance(QString applicationId, QObject *parent)
    : QObject(parent)
    , m_id(std::move(applicationId))
{
}

SingleInstance::~SingleInstance()
{
    if (m_means == Means::sessionBus)
        releaseBusName();
    if (m_server)
        m_server->close(); // removes the socket file
}

QString SingleInstance::objectPath(const QString &applicationId)
{
    QString path = QLatin1Char('/') + applicationId;
    for (QChar &c : path) {
        if (c == QLatin1Char('.'))
            c = QLatin1Char('/');
        else if (c == QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    return path;
}

QString SingleInstance::socketPath() const
{
    return runtimeFile(m_id, QStringLiteral(".socket"));
}

SingleInstance::Claim SingleInstance::claim()
{
    if (QDBusConnection::sessionBus().isConnected()) {
        if (const auto claimed = claimOnBus())
            return *claimed;
    }
    return claimWithSocket();
}

std::optional<SingleInstance::Claim> SingleInstance::claimOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString path = objectPath(m_id);
    // Served before the name is owned, so that a launch that sees the name finds the interface.
    if (!bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots)) {
        Console::printLine(QStringLiteral("Cannot serve %1 on the session bus: %2").arg(path, bus.lastError().message()));
        return std::nullopt;
    }
    QDBusMessage request = busDaemonCall("RequestName");
    request << m_id << doNotQueue;
    const QDBusMessage reply = bus.call(request, QDBus::Block, busCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        bus.unregisterObject(path);
        Console::printLine(QStringLiteral("The session bus did not give the name %1: %2").arg(m_id, reply.errorMessage()));
        return std::nullopt;
    }
    const uint answer = reply.arguments().constFirst().toUInt();
    if (answer == primaryOwner || answer == alreadyOwner) {
        m_means = Means::sessionBus;
        return Claim::first;
    }
    bus.unregisterObject(path);

    // Another copy owns the name: ask it to come to the front.
    QDBusMessage activate = QDBusMessage::createMethodCall(m_id, path, QString::fromLatin1(applicationInterface),
                                                           QStringLiteral("Activate"));
    QVariantMap platformData;
    if (const QString token = ownToken(); !token.isEmpty()) {
        platformData.insert(QStringLiteral("activation-token"), token);
        platformData.insert(QStringLiteral("desktop-startup-id"), token);
    }
    activate << platformData;
    const QDBusMessage answered = bus.call(activate, QDBus::Block, activationTimeoutMs);
    if (answered.type() == QDBusMessage::ReplyMessage)
        return Claim::handedOver;
    m_error = answered.errorMessage();
    return Claim::unanswered;
}

void SingleInstance::releaseBusName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath(m_id));
    QDBusMessage release = busDaemonCall("ReleaseName");
    release << m_id;
    bus.call(release, QDBus::Block, busCallTimeoutMs);
}

SingleInstance::Claim SingleInstance::claimWithSocket()
{
    const QString socket = socketPath();
    m_lock = std::make_unique<QLockFile>(runtimeFile(m_id, QStringLiteral(".lock")));
    // Held for the whole run, however long: only a lock whose process is gone is stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        // A socket left by a copy that ended without closing it answers no one: made anew.
        QLocalServer::removeServer(socket);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptActivation);
        if (!m_server->listen(socket)) {
            m_error = m_server->errorString();
            Console::printLine(QStringLiteral("Later launches cannot reach this one: %1: %2").arg(socket, m_error));
        }
        m_means = Means::localSocket;
        return Claim::first;
    }
    const bool heldByAnother = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    if (heldByAnother)
        return activateThroughSocket();
    // Nothing tells whether another copy runs (e.g. the runtime folder cannot be written): run
    // rather than refuse to start.
    m_error = QStringLiteral("cannot lock %1").arg(socket);
    Console::printLine(QStringLiteral("Cannot tell whether another copy runs: ") + m_error);
    return Claim::first;
}

SingleInstance::Claim SingleInstance::activateThroughSocket()
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray token = ownToken().toLatin1();
    const QByteArray line = token.isEmpty() ? QByteArray("activate\n") : "activate " + token + '\n';
    QLocalSocket peer;
    // The running copy may still be starting and not listen yet: tried again until the limit.
    for (;;) {
        peer.connectToServer(socketPath());
        if (peer.waitForConnected(int(remaining(clock, activationTimeoutMs)))) {
            peer.write(line);
            peer.flush();
            while (!peer.canReadLine() && peer.waitForReadyRead(int(remaining(clock, activationTimeoutMs)))) {
            }
            if (peer.canReadLine() && peer.readLine(maxLineBytes).trimmed() == "ok")
                return Claim::handedOver;
            m_error = QStringLiteral("no answer on %1").arg(socketPath());
            return Claim::unanswered;
        }
        m_error = peer.errorString();
        peer.abort();
        if (remaining(clock, activationTimeoutMs) == 0)
            return Claim::unanswered;
        QThread::msleep(100);
    }
}

void SingleInstance::acceptActivation()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readActivation(peer); });
        // A peer that says nothing useful in time is let go.
        QTimer::singleShot(activationTimeoutMs, peer, [peer] { peer->abort(); });
    }
}

void SingleInstance::readActivation(QLocalSocket *peer)
{
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > maxLineBytes)
            peer->abort();
        return;
    }
    const QByteArray line = peer->readLine(maxLineBytes).trimmed();
    const QList<QByteArray> words = line.split(' ');
    if (words.constFirst() != "activate" || words.size() > 2) {
        peer->write("error\n");
        peer->disconnectFromServer();
        return;
    }
    peer->write("ok\n");
    peer->disconnectFromServer();
    Q_EMIT activationRequested(checkedToken(QString::fromLatin1(words.value(1))));
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    QString token = checkedToken(platformData.value(QStringLiteral("activation-token")).toString());
    if (token.isEmpty())
        token = checkedToken(platformData.value(QStringLiteral("desktop-startup-id")).toString());
    Q_EMIT activationRequested(token);
}
