#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 (a free port) that answers every request with a
// canned reply and records it exactly as it came over the wire: method, path, header
// names and values byte for byte (letter case and trailing blanks kept) and the body.
// A reply closes its connection unless it asks to keep it alive; a kept connection is
// served until the client closes it or another connection arrives (then the server
// closes it, as servers drop idle connections). Served from one thread of its own.
class LoopbackServer
{
public:
    struct Request {
        QString method;
        QString path;
        std::vector<std::pair<QString, QString>> headers;
        QByteArray body;

        // Header names as received whose lower-case form is `lowerName`.
        QStringList namesOf(const QString &lowerName) const;
        // The value of the first header with exactly this name (no value when absent).
        std::optional<QString> header(const QString &exactName) const;
    };

    // What the server does with the connection of a request.
    enum class Ending {
        Close,          // answer with "Connection: close" and close
        KeepAlive,      // answer with "Connection: keep-alive" and wait for the next request
        DropUnanswered, // record the request, then close without answering
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        Ending ending = Ending::Close;
        // More header lines, e.g. {"Location", "http://..."}.
        std::vector<std::pair<QByteArray, QByteArray>> headers = {};
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/"
    QString baseUrl() const;

    // The reply to requests for `path` (e.g. "/api/users/me"); others get the fallback.
    void respond(const QString &path, Response response);
    // The same with a JSON content type.
    void respond(const QString &path, int status, const QByteArray &body) { respond(path, Response{status, body}); }
    void setFallback(Response response);

    QList<Request> requests() const;
    // The connections accepted so far, whether or not a request came over them.
    int connectionsAccepted() const { return m_accepted; }
    // The recorded requests for `path` (e.g. "/api/users/me"), in arrival order.
    QList<Request> requestsTo(const QString &path) const;
    void clearRequests();

    // Makes the Client talk to this server: writes a bundle settings file at `bundleFile`
    // naming baseUrl() and loads it. False when the file cannot be written or read.
    bool serveAsService(const QString &bundleFile) const;

private:
    void serve();
    // Serves one request; true when the connection stays open for another.
    bool handle(int connection);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    std::map<QString, Response> m_responses;
    Response m_fallback;
};
