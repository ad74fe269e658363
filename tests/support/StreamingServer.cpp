/*
 * Listens on a loopback port the system picks; each connection gets the head once, on its first
 * readable data, and then joins the list the timer feeds every interval.
 */
#include "support/StreamingServer.h"

#include <QTcpSocket>

StreamingServer::StreamingServer(QByteArray head, QByteArray chunk, int interval)
    : m_head(std::move(head))
    , m_chunk(std::move(chunk))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Request bytes are drained and otherwise ignored.
                socket->readAll();
                // The property keeps later requests on the same socket from getting a second head.
                if (socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write(m_head);
                m_sockets.append(socket);
            });
        }
    });
    connect(&m_timer, &QTimer::timeout, this, [this] {
        for (QTcpSocket *socket : std::as_const(m_sockets)) {
            // A socket whose unsent backlog reaches four chunks is skipped that tick, so a slow
            // reader cannot grow the buffer without bound.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * m_chunk.size()) {
                socket->write(m_chunk);
                m_sent += m_chunk.size();
            }
        }
    });
    m_timer.start(interval);
}

QString StreamingServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/users/me/regions").arg(m_server.serverPort());
}
