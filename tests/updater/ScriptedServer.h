#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class QTcpServer;
class QTcpSocket;
class SelfSignedCertificate;

// A small HTTP/1.1 server on 127.0.0.1 for the updater's transfer tests, run by the test's
// own event loop. Each path is answered by a script that says what is sent and how fast: the
// status and headers, then the body, all at once or its first bytes at once and the rest one
// byte per interval, after which the connection closes or stays open with nothing more.
// Other paths get 404. With a certificate it speaks HTTPS.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    struct Script {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Location", "http://..."}; no length unless given
        QByteArray body;
        qint64 atOnce = -1;    // bytes of the body sent with the headers; -1: all of it
        int trickleMs = 0;     // then one byte per this many ms; 0: the rest is never sent
        bool close = true;     // once the whole body is sent, close (else stay open)

        // The whole body at once with its Content-Length, then close.
        static Script complete(const QByteArray &body, const QByteArray &contentType = "application/octet-stream");
        // A redirect to `location`.
        static Script redirect(int status, const QString &location);
    };

    // Plain HTTP, or HTTPS with `certificate` (which must outlive the server).
    explicit ScriptedServer(const SelfSignedCertificate *certificate = nullptr);
    ~ScriptedServer() override;

    bool isListening() const;
    // "http://127.0.0.1:PORT" + path (https with a certificate).
    QString url(const QString &path) const;
    void serve(const QString &path, const Script &script);
    // The paths requested so far, in arrival order.
    QStringList requestedPaths() const { return m_requested; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Script &script);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QMap<QString, Script> m_scripts;
    QStringList m_requested;
};
