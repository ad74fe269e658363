#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// Answers every connection on 127.0.0.1 with `head` and then feeds the body by itself:
// `chunk` every `interval` milliseconds, forever (until the client goes away). Served by
// the event loop of the thread that made it.
class StreamingServer : public QObject
{
public:
    StreamingServer(QByteArray head, QByteArray chunk, int interval);

    // Any path gets the same answer.
    QString url() const;
    // Bytes of the body handed to the sockets so far.
    qint64 sent() const { return m_sent; }

private:
    QTcpServer m_server;
    QTimer m_timer;
    QByteArray m_head;
    QByteArray m_chunk;
    QList<QTcpSocket *> m_sockets;
    qint64 m_sent = 0;
};
