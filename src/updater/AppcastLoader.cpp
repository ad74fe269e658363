/*
 * Fetches the update feed with one GET per load() and decides the outcome only in onFinished().
 * The body is collected as readyRead delivers it and bounded as it grows. onFinished() turns an
 * abort reason, the guard's verdict, a network error or an oversize body into failed(), and the
 * whole body into loaded(). abortTransfer() records its reason before aborting, so the later
 * finished() reports that reason rather than a bare cancellation. cancel() detaches the reply and
 * bumps a generation counter, so no signal and no queued failure of an earlier load reaches the
 * caller.
 */
#include "updater/AppcastLoader.h"

#include "core/network/ReplyGuard.h"
#include "updater/TransferFailure.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QString tooLarge(qint64 maxBytes) { return QStringLiteral("the feed is larger than %1 bytes").arg(maxBytes); }
QString timedOut() { return QStringLiteral("the server did not answer in time"); }

} // namespace

AppcastLoader::AppcastLoader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

AppcastLoader::~AppcastLoader()
{
    cancel();
}

void AppcastLoader::load(const QUrl &url, int idleTimeoutMs, int deadlineMs, qint64 maxBytes)
{
    // Cancelling first keeps the previous reply's signals away from this load and, through the
    // generation bump, drops its queued failLater().
    cancel();
    // Rejections go through failLater() rather than fail(), so failed() still comes after load()
    // returns.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return failLater(QStringLiteral("no valid update feed address is configured"));
    if (!ReplyGuard::isPermittedAddress(url))
        return failLater(QStringLiteral("its address does not use a secure connection (https)"));
    m_maxBytes = maxBytes;
    m_body.clear();
    m_abortReason.clear();
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    ReplyGuard::prepare(request, std::chrono::milliseconds(idleTimeoutMs));
    m_reply = m_network->get(request);
    // The buffer holds one byte past the bound, so an oversized body shows itself: with maxBytes
    // 1000 the buffer holds 1001 bytes.
    m_reply->setReadBufferSize(m_maxBytes + 1);
    // The guard ends the reply at its deadline and at a length announced past the bound; what
    // is read below is counted here, as it arrives.
    m_guard = ReplyGuard::watch(m_reply, std::chrono::milliseconds(deadlineMs), m_maxBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (!m_reply || !m_abortReason.isEmpty())
            return; // ended by the guard in this same signal, or by us
        m_body += m_reply->readAll();
        // The bound applies to everything received so far: with a bound of 1000, chunks of 600 and
        // then 500 make 1100 and end the transfer.
        if (m_body.size() > m_maxBytes)
            abortTransfer(tooLarge(m_maxBytes));
    });
    connect(m_reply, &QNetworkReply::finished, this, &AppcastLoader::onFinished);
}

void AppcastLoader::cancel()
{
    // The counter is bumped even without a reply, so a failLater() still queued from a rejected
    // address is dropped.
    ++m_generation;
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnecting before abort() matters because the abort emits finished(), and
        // onFinished() must not report a cancelled load.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void AppcastLoader::abortTransfer(const QString &reason)
{
    // Only the first reason is kept; later calls, or calls with no reply, change nothing.
    if (!m_reply || !m_abortReason.isEmpty())
        return;
    m_abortReason = reason;
    m_reply->abort(); // finished() follows and reports it
}

void AppcastLoader::onFinished()
{
    // Clearing m_reply first makes isLoading() false and stops the readyRead handler; no reply
    // means the load was cancelled.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    // Our own reason is checked first because an abort also leaves OperationCanceledError, which
    // would otherwise read as a time-out.
    if (!m_abortReason.isEmpty())
        return fail(m_abortReason);
    // The guard's size verdict comes before the time-out test for the same reason: its abort also
    // leaves OperationCanceledError.
    if (m_guard && m_guard->isTooLarge())
        return fail(tooLarge(m_maxBytes));
    if ((m_guard && m_guard->deadlinePassed()) || reply->error() == QNetworkReply::OperationCanceledError)
        return fail(timedOut()); // the deadline, or no data for the idle time-out
    if (const auto reason = transferFailure(*reply))
        return fail(*reason);
    // This picks up data left after the last readyRead, so the bound is tested again.
    m_body += reply->readAll();
    if (m_body.size() > m_maxBytes)
        return fail(tooLarge(m_maxBytes));
    // The exchange leaves m_body empty for the next load.
    Q_EMIT loaded(std::exchange(m_body, QByteArray()));
}

void AppcastLoader::failLater(const QString &reason)
{
    // Reported from the event loop, like every other outcome.
    QMetaObject::invokeMethod(
        this,
        [this, reason, generation = m_generation] {
            if (generation == m_generation)
                fail(reason);
        },
        Qt::QueuedConnection);
}

void AppcastLoader::fail(const QString &reason)
{
    // A failed load keeps no partial body.
    m_body.clear();
    Q_EMIT failed(reason);
}
