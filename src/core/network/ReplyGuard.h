#pragma once

#include <QObject>
#include <QtGlobal>

#include <chrono>

class QNetworkReply;
class QNetworkRequest;
class QUrl;

// The rules every HTTP exchange of the application keeps, whoever sends it (the service
// client, the crash-report upload, the updater):
//  - redirects are followed only within the origin of the request (same scheme, host and
//    port); any other ends the request with QNetworkReply::InsecureRedirectError before a
//    byte goes there, so a reply cannot send a request (or its body) to another server,
//    nor lead an http address on loopback off it;
//  - no byte in either direction for the idle time-out ends the request;
//  - the whole exchange ends at its deadline, however busy it is;
//  - a reply body past its bound, received or announced in Content-Length, ends it at once.
// The last two abort the reply; the guard tells which of them did.
class ReplyGuard : public QObject
{
    Q_OBJECT
public:
    // Where a request may go when the address comes from outside (a feed, a setting): an https
    // URL with a host, or an http URL to this machine ("localhost" or a loopback address),
    // where plain HTTP never crosses a network.
    static bool isPermittedAddress(const QUrl &url);

    // Sets the redirect rule and the idle time-out on a request before it is sent.
    static void prepare(QNetworkRequest &request, std::chrono::milliseconds idleTimeout);

    // Watches `reply` from now on; the guard is a child of the reply and goes with it.
    static ReplyGuard *watch(QNetworkReply *reply, std::chrono::milliseconds deadline, qint64 maxReplyBytes);

    // What aborted the reply, if the guard did.
    bool isTooLarge() const { return m_tooLarge; }
    bool deadlinePassed() const { return m_deadlinePassed; }

private:
    ReplyGuard(QNetworkReply *reply, qint64 maxReplyBytes);
    void checkSize();

    QNetworkReply *m_reply;
    qint64 m_maxReplyBytes;
    bool m_tooLarge = false;
    bool m_deadlinePassed = false;
};
