#include "support/LoopbackServer.h"

#include "core/network/BundleSettings.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Each wait for bytes ends after five seconds, so a client that stalls mid-request ends that
// request instead of holding the thread.
constexpr int ioWaitMilliseconds = 5000;

// Reads more bytes into `buffer`; false on end of stream, error or a silent peer.
bool readMore(int fd, QByteArray &buffer)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ioWaitMilliseconds) <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    buffer.append(chunk, n);
    return true;
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL stops a peer that already closed from raising SIGPIPE; any failed send
        // gives up on the rest of the bytes.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Only the reason phrase comes from here; an unlisted code still sends its number, e.g. 418
    // goes out as "418 Status".
    default: return "Status";
    }
}

} // namespace

QStringList LoopbackServer::Request::namesOf(const QString &lowerName) const
{
    QStringList names;
    // Only the received name is lowered, so lowerName must already be lower case.
    for (const auto &[name, value] : headers) {
        if (name.toLower() == lowerName)
            names.append(name);
    }
    return names;
}

std::optional<QString> LoopbackServer::Request::header(const QString &exactName) const
{
    for (const auto &[name, value] : headers) {
        if (name == exactName)
            return value;
    }
    return std::nullopt;
}

LoopbackServer::LoopbackServer()
{
    // Unless a test replaces it, an unknown path gets 200 with this JSON body.
    m_fallback.body = R"({"ok":true})";
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0)
        qFatal("loopback server: cannot listen: %s", std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // m_port is set before the thread starts, so baseUrl() is valid as soon as the constructor
    // returns.
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // serve() sees the flag at its next loop, after at most one 50 ms poll or the request in
    // progress.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

QString LoopbackServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(m_port);
}

void LoopbackServer::respond(const QString &path, Response response)
{
    std::lock_guard lock(m_mutex);
    m_responses[path] = std::move(response);
}

void LoopbackServer::setFallback(Response response)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(response);
}

QList<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void LoopbackServer::serve()
{
    int kept = -1;
    while (!m_stopping) {
        pollfd p[2] = {{m_listener, POLLIN, 0}, {kept, POLLIN, 0}};
        // With no kept connection only the listener is polled; a poll that times out just rechecks
        // m_stopping.
        if (::poll(p, kept >= 0 ? 2 : 1, 50) <= 0)
            continue;
        // Activity on the kept connection is served first; handle() also returns false when the
        // client has closed, which ends that connection.
        if (kept >= 0 && p[1].revents != 0) {
            if (!handle(kept)) {
                ::close(kept);
                kept = -1;
            }
            continue;
        }
        if (kept >= 0) {
            // A new connection arrives: the idle one is closed.
            ::close(kept);
            kept = -1;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Counted before handle(), so connections dropped without a request still count.
        ++m_accepted;
        if (handle(connection))
            kept = connection;
        else
            ::close(connection);
    }
    if (kept >= 0)
        ::close(kept);
}

bool LoopbackServer::handle(int connection)
{
    QByteArray buffer;
    qsizetype headEnd = -1;
    // Reads until the blank line that ends the head; a peer that closes, fails or stays silent is
    // dropped and nothing is recorded.
    while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (!readMore(connection, buffer))
            return false;
    }

    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = QString::fromLatin1(start.value(0));
    request.path = QString::fromLatin1(start.value(1));
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // Only leading spaces are dropped from the value; trailing blanks stay in the recorded
        // header.
        QByteArray value = line.mid(colon + 1);
        while (value.startsWith(' '))
            value.remove(0, 1);
        const QByteArray name = line.left(colon);
        // The first Content-Length that gives a non-zero value sets the body size.
        if (name.toLower() == "content-length" && contentLength == 0)
            contentLength = value.trimmed().toLongLong();
        request.headers.emplace_back(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    // Bytes that arrived with the head start the body; more are read until Content-Length is
    // reached or reading fails, and a short body is recorded as it is.
    request.body = buffer.mid(headEnd + 4);
    while (request.body.size() < contentLength) {
        if (!readMore(connection, request.body))
            break;
    }

    Response reply;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        // Replies are matched on the path without its query, e.g. "/api/x?y=1" gets the reply set
        // for "/api/x".
        const QString path = request.path.section(QLatin1Char('?'), 0, 0);
        const auto it = m_responses.find(path);
        // The reply is copied under the lock, so it is written without holding the mutex.
        reply = it != m_responses.end() ? it->second : m_fallback;
    }
    if (reply.ending == Ending::DropUnanswered)
        return false;
    const bool keep = reply.ending == Ending::KeepAlive;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    // Content-Type is sent only with a body; Content-Length is always sent, 0 for an empty body.
    if (!reply.body.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: "
        + (keep ? "keep-alive" : "close") + "\r\n\r\n";
    writeAll(connection, head + reply.body);
    return keep;
}

QList<LoopbackServer::Request> LoopbackServer::requestsTo(const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : requests()) {
        // Filters a copy taken under the lock and, like handle(), compares paths without their
        // query.
        if (request.path.section(QLatin1Char('?'), 0, 0) == path)
            matching.append(request);
    }
    return matching;
}

bool LoopbackServer::serveAsService(const QString &bundleFile) const
{
    QFile file(bundleFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The file holds only the Service group: ServerPath is baseUrl(), and the web host and support
    // address are fixed.
    file.write("[Service]\nServerPath=" + baseUrl().toUtf8()
               + "\nWebHost=http://127.0.0.1\nSupportEmail=support@example.org\n");
    file.close();
    return BundleSettings::load(bundleFile);
}
