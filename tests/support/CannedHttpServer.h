#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

// A loopback HTTP server for tests that need the service to give one exact reply:
// each (method, path) answers a canned status and body; every request is recorded.
class CannedHttpServer
{
public:
    struct Request {
        QString method;
        QString path;                   // relative to /api/
        QMap<QString, QString> headers; // names as received
        QByteArray body;
    };

    CannedHttpServer();
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer &) = delete;
    CannedHttpServer &operator=(const CannedHttpServer &) = delete;

    // Answers `method` on "/api/" + `path` with `status` and `body` (JSON content type).
    void reply(const QString &method, const QString &path, int status, const QByteArray &body);
    void clearRequests();

    // "http://127.0.0.1:PORT/api/"
    QString baseUrl() const;
    QList<Request> requests() const;
    // Requests recorded for `path`.
    QList<Request> requestsTo(const QString &path) const;

    // Writes a bundle settings file naming this server and loads it for the Client.
    void useForClient(const QString &bundleFile) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
