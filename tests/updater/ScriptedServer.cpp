/*
 * Listens on the loopback address, gathers each connection's request head, and answers it with the
 * script stored for the requested path or with a 404. serve() fills the path table and may be
 * called before or between requests; every answered path, known or not, is logged in arrival
 * order. A response goes out as headers plus the first body bytes at once, then either nothing
 * more or a per-socket timer that feeds the rest one byte per tick and may close at the end.
 */
#include "ScriptedServer.h"

#include "support/SelfSignedCertificate.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

ScriptedServer::Script ScriptedServer::Script::complete(const QByteArray &body, const QByteArray &contentType)
{
    Script script;
    // Content-Length matches the body exactly, e.g. a 9-byte body gives "9"; other scripts carry a
    // length only if their headers list one.
    script.headers = {{"Content-Type", contentType}, {"Content-Length", QByteArray::number(body.size())}};
    script.body = body;
    return script;
}

ScriptedServer::Script ScriptedServer::Script::redirect(int status, const QString &location)
{
    Script script;
    script.status = status;
    script.headers = {{"Location", location.toUtf8()}, {"Content-Length", "0"}};
    return script;
}

ScriptedServer::ScriptedServer(const SelfSignedCertificate *certificate)
{
    if (certificate) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certificate->certificatePem()));
        configuration.setPrivateKey(QSslKey(certificate->keyPem(), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
        m_tls = true;
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &ScriptedServer::onConnection);
    // No port is given, so one is picked on listening; url() reads it back.
    m_server->listen(QHostAddress::LocalHost);
}

ScriptedServer::~ScriptedServer() = default;

bool ScriptedServer::isListening() const
{
    return m_server->isListening();
}

QString ScriptedServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_server->serverPort())
        .arg(path);
}

void ScriptedServer::serve(const QString &path, const Script &script)
{
    m_scripts.insert(path, script);
}

void ScriptedServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedServer::onReadable(QTcpSocket *socket)
{
    // A socket answers a single request; any bytes arriving after the head are read and dropped.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // The head can arrive in pieces, so the bytes so far are kept on the socket itself until the
    // blank line that ends the head has been seen.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return;
    socket->setProperty("answered", true);
    // The path is the second word of the request line, e.g. "GET /feed.xml HTTP/1.1" gives
    // "/feed.xml", query included; a line with fewer words gives an empty path, which gets the
    // 404.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    m_requested.append(path);
    const auto found = m_scripts.constFind(path);
    if (found != m_scripts.cend())
        return answer(socket, *found);
    Script missing = Script::complete("not found", "text/plain");
    missing.status = 404;
    answer(socket, missing);
}

void ScriptedServer::answer(QTcpSocket *socket, const Script &script)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) + " Scripted\r\n";
    for (const auto &[name, value] : script.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // Example: a 10-byte body with atOnce 4 sends 4 bytes here and leaves 6; atOnce -1, or any
    // value above 10, sends all 10.
    const qint64 atOnce = script.atOnce < 0 ? script.body.size() : std::min<qint64>(script.atOnce, script.body.size());
    socket->write(script.body.left(atOnce));
    const QByteArray rest = script.body.mid(atOnce);
    if (rest.isEmpty()) {
        if (script.close)
            socket->disconnectFromHost();
        return;
    }
    if (script.trickleMs <= 0)
        return; // stays open, silent
    // The timer and the lambda hang on the socket, so both go when it is deleted; the counter is
    // shared because the lambda is not mutable. With the 6 bytes above, the sixth tick writes the
    // last byte, stops the timer and closes if the script asks.
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qint64>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, rest, sent, close = script.close] {
        socket->write(rest.mid(*sent, 1));
        if (++*sent < rest.size())
            return;
        timer->stop();
        if (close)
            socket->disconnectFromHost();
    });
    timer->start(script.trickleMs);
}
