#include "updater/UpdateDownloader.h"

#include "updater/TransferFailure.h"

#include "updater/SignatureVerifier.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

namespace {

constexpr auto sizeMismatch = "The downloaded update is damaged: its size does not match the update information. "
                              "It was deleted and nothing was installed.";

// Reads the whole file and checks its signature; runs on a pool thread.
bool verifyFile(const QString &path, const QString &publicKey, const QByteArray &signature)
{
    const SignatureVerifier verifier(publicKey);
    QFile file(path);
    if (!verifier.hasValidKey() || !file.open(QIODevice::ReadOnly))
        return false;
    return verifier.verify(file.readAll(), signature);
}

} // namespace

UpdateDownloader::UpdateDownloader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_abortReason = QStringLiteral("The update could not be downloaded: the server did not answer in time.");
            m_reply->abort();
        }
    });
}

UpdateDownloader::~UpdateDownloader()
{
    cancel();
}

QString UpdateDownloader::packageFileName(const AppcastItem &item)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9._+-]*$"));
    const QString name = item.packageUrl.fileName();
    if (plain.match(name).hasMatch() && !name.endsWith(QLatin1String(".part")))
        return name;
    QString version = item.version;
    version.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._+-]")), QStringLiteral("_"));
    return QStringLiteral("korvane-%1.pkg").arg(version);
}

void UpdateDownloader::download(const AppcastItem &item, const QString &directory, const QString &publicKey, int timeoutMs)
{
    cancel();
    m_item = item;
    m_publicKey = publicKey;
    m_received = 0;
    m_abortReason.clear();
    const QDir dir(directory);
    m_finalPath = dir.filePath(packageFileName(item));
    m_file.setFileName(m_finalPath + QStringLiteral(".part"));
    if (!QDir().mkpath(directory) || !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString reason =
            QStringLiteral("The update cannot be saved in %1.").arg(QDir::toNativeSeparators(directory));
        QMetaObject::invokeMethod(this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
        return;
    }
    QFile::remove(m_finalPath); // an earlier copy is replaced only by a verified one

    QNetworkRequest request(item.packageUrl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_network->get(request);
    m_timeout.start(timeoutMs);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownloader::onFinished);
}

void UpdateDownloader::cancel()
{
    m_timeout.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_verification) {
        m_verification->disconnect(this);
        m_verification.reset();
    }
    m_verifying = false;
    discard();
}

void UpdateDownloader::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_file.fileName().isEmpty())
        m_file.remove();
}

void UpdateDownloader::onReadyRead()
{
    m_timeout.start();
    const QByteArray chunk = m_reply->readAll();
    if (m_received + chunk.size() > m_item.packageLength) {
        m_abortReason = QString::fromLatin1(sizeMismatch);
        m_reply->abort();
        return;
    }
    if (m_file.write(chunk) != chunk.size()) {
        m_abortReason = QStringLiteral("The update cannot be saved: %1.").arg(m_file.errorString());
        m_reply->abort();
        return;
    }
    m_received += chunk.size();
    Q_EMIT progress(m_received, m_item.packageLength);
}

void UpdateDownloader::onFinished()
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
        return fail(QStringLiteral("The update could not be downloaded: %1.").arg(*reason));
    if (!m_file.flush() || m_received != m_item.packageLength)
        return fail(QString::fromLatin1(sizeMismatch));
    m_file.close();

    m_verifying = true;
    auto promise = std::make_shared<QPromise<bool>>();
    m_verification = std::make_unique<QFutureWatcher<bool>>();
    connect(m_verification.get(), &QFutureWatcher<bool>::finished, this, &UpdateDownloader::onVerified);
    m_verification->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, path = m_file.fileName(), key = m_publicKey, signature = m_item.packageSignature] {
            promise->addResult(verifyFile(path, key, signature));
            promise->finish();
        });
}

void UpdateDownloader::onVerified()
{
    const bool valid = m_verification->future().resultCount() > 0 && m_verification->future().result();
    m_verification.release()->deleteLater();
    m_verifying = false;
    if (!valid) {
        const bool keyMissing = !SignatureVerifier(m_publicKey).hasValidKey();
        return fail(QStringLiteral("The downloaded update could not be verified: %1. It was deleted and nothing was installed.")
                        .arg(keyMissing ? QStringLiteral("this copy of Korvane has no valid key to check updates with")
                                        : QStringLiteral("its signature does not match")));
    }
    if (!m_file.rename(m_finalPath))
        return fail(QStringLiteral("The update cannot be saved: %1.").arg(m_file.errorString()));
    const QString path = m_finalPath;
    m_file.setFileName(QString());
    Q_EMIT finished(path);
}

void UpdateDownloader::fail(const QString &reason)
{
    discard();
    Q_EMIT failed(reason);
}
