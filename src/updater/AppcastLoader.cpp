#include "updater/AppcastLoader.h"

#include "updater/TransferFailure.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

AppcastLoader::AppcastLoader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &AppcastLoader::onTimeout);
}

AppcastLoader::~AppcastLoader()
{
    cancel();
}

void AppcastLoader::load(const QUrl &url, int timeoutMs, qint64 maxBytes)
{
    cancel();
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this,
            [this, generation = m_generation] {
                if (generation == m_generation)
                    Q_EMIT failed(QStringLiteral("no valid update feed address is configured"));
            },
            Qt::QueuedConnection);
        return;
    }
    m_maxBytes = maxBytes;
    m_body.clear();
    m_abortReason.clear();
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_network->get(request);
    m_timeout.start(timeoutMs);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBytes) {
            m_abortReason = QStringLiteral("the feed is larger than %1 bytes").arg(m_maxBytes);
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        m_timeout.start();
        m_body += m_reply->readAll();
        if (m_body.size() > m_maxBytes && m_abortReason.isEmpty()) {
            m_abortReason = QStringLiteral("the feed is larger than %1 bytes").arg(m_maxBytes);
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &AppcastLoader::onFinished);
}

void AppcastLoader::cancel()
{
    ++m_generation;
    m_timeout.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void AppcastLoader::onTimeout()
{
    if (m_reply) {
        m_abortReason = QStringLiteral("the server did not answer in time");
        m_reply->abort();
    }
}

void AppcastLoader::onFinished()
{
    m_timeout.stop();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (!m_abortReason.isEmpty())
        return fail(m_abortReason);
    if (const auto reason = transferFailure(*reply))
        return fail(*reason);
    m_body += reply->readAll();
    if (m_body.size() > m_maxBytes)
        return fail(QStringLiteral("the feed is larger than %1 bytes").arg(m_maxBytes));
    Q_EMIT loaded(std::exchange(m_body, QByteArray()));
}

void AppcastLoader::fail(const QString &reason)
{
    m_body.clear();
    Q_EMIT failed(reason);
}
