/*
 * Applies the shared HTTP rules in two steps. prepare sets the idle time-out and the same-origin
 * redirect policy on a request before it is sent. watch then attaches a guard to the reply, as its
 * child. The guard aborts the reply at the deadline, or when the body passes its bound. Before
 * aborting, it records which of the two caused the abort, so the caller can tell these aborts
 * apart from other failures.
 */
#include "core/network/ReplyGuard.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

bool ReplyGuard::isPermittedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
        && (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback());
}

void ReplyGuard::prepare(QNetworkRequest &request, std::chrono::milliseconds idleTimeout)
{
    request.setTransferTimeout(int(idleTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

ReplyGuard *ReplyGuard::watch(QNetworkReply *reply, std::chrono::milliseconds deadline, qint64 maxReplyBytes)
{
    auto *guard = new ReplyGuard(reply, maxReplyBytes);
    auto *timer = new QTimer(guard);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, guard, [guard] {
        // A deadline that fires after the reply has finished must not mark it as timed out.
        if (guard->m_reply->isFinished())
            return;
        guard->m_deadlinePassed = true;
        guard->m_reply->abort();
    });
    timer->start(deadline);
    connect(reply, &QNetworkReply::metaDataChanged, guard, &ReplyGuard::checkSize);
    connect(reply, &QNetworkReply::readyRead, guard, &ReplyGuard::checkSize);
    return guard;
}

ReplyGuard::ReplyGuard(QNetworkReply *reply, qint64 maxReplyBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxReplyBytes(maxReplyBytes)
{
}

void ReplyGuard::checkSize()
{
    // Once the reply is flagged or finished, later signals check nothing more.
    if (m_tooLarge || m_reply->isFinished())
        return;
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // The check trips on either of two figures: the bytes buffered and not yet read, or the
    // Content-Length the reply announces. With a 16 MiB bound, a Content-Length of 20,000,000
    // aborts the reply at metaDataChanged, before any body byte has arrived.
    if (m_reply->bytesAvailable() > m_maxReplyBytes || (announced.isValid() && announced.toLongLong() > m_maxReplyBytes)) {
        m_tooLarge = true;
        m_reply->abort();
    }
}
