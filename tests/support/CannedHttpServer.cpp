/*
 * Runs a loopback HTTP server for tests that answers GET and POST under /api/ with canned JSON
 * replies keyed by method and path, and records every request. The constructor binds a free port
 * and runs the listen loop on its own thread; the destructor stops the server and joins that
 * thread. One mutex guards the replies and recorded requests, which the server thread and the test
 * thread share. useForClient writes a bundle file pointing the client at baseUrl and loads it.
 */
#include "support/CannedHttpServer.h"

#include "core/network/BundleSettings.h"

#include <QFile>

#include <httplib.h>

#include <mutex>
#include <thread>

struct CannedHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    QMap<QPair<QString, QString>, QPair<int, QByteArray>> replies;
    QList<Request> requests;
};

CannedHttpServer::CannedHttpServer()
    : d(std::make_unique<Impl>())
{
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        // sizeof counts the terminator, so mid(5) strips "/api/": "/api/vpn/login" becomes
        // "vpn/login", the form used as the reply key.
        const QString path = QString::fromStdString(request.path).mid(int(sizeof("/api/")) - 1);
        Request recorded{QString::fromStdString(request.method), path, {}, QByteArray::fromStdString(request.body)};
        for (const auto &[name, value] : request.headers)
            recorded.headers.insert(QString::fromStdString(name), QString::fromStdString(value));
        std::lock_guard lock(d->mutex);
        d->requests.append(recorded);
        const auto it = d->replies.constFind({recorded.method, path});
        // Requests with no canned reply are still recorded and get a 404 JSON body.
        if (it == d->replies.constEnd()) {
            response.status = 404;
            response.set_content("{\"message\":\"no canned reply\"}", "application/json");
            return;
        }
        response.status = it->first;
        response.set_content(it->second.toStdString(), "application/json");
    };
    d->server.Get(R"(/api/.*)", handler);
    d->server.Post(R"(/api/.*)", handler);
    d->port = d->server.bind_to_any_port("127.0.0.1");
    // The thread uses this, so the destructor must stop the server before joining.
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
}

CannedHttpServer::~CannedHttpServer()
{
    d->server.stop();
    d->thread.join();
}

void CannedHttpServer::reply(const QString &method, const QString &path, int status, const QByteArray &body)
{
    std::lock_guard lock(d->mutex);
    d->replies.insert({method, path}, {status, body});
}

void CannedHttpServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

QString CannedHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(d->port);
}

QList<CannedHttpServer::Request> CannedHttpServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

QList<CannedHttpServer::Request> CannedHttpServer::requestsTo(const QString &path) const
{
    QList<Request> matching;
    // requests() copies the list under the lock, so filtering runs unlocked; paths are compared
    // without the "/api/" prefix.
    for (const Request &request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void CannedHttpServer::useForClient(const QString &bundleFile) const
{
    QFile file(bundleFile);
    // BundleSettings::load runs even when the file could not be written.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write("[Service]\nServerPath=" + baseUrl().toUtf8()
                   + "\nWebHost=http://127.0.0.1\nSupportEmail=support@example.org\n");
        file.close();
    }
    BundleSettings::load(bundleFile);
}
