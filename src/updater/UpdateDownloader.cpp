/*
 * Downloads a package into the cache folder as NAME.part, checks its length, then its signature on
 * a pooled thread, then its control fields through the PackageInspector, and only then renames it
 * to NAME and emits finished(). Each step moves on through a signal: readyRead/finished from the
 * reply, the QFutureWatcher's finished, then the inspector's inspected or failed. Any failure
 * passes through fail(), which deletes the file before emitting. cancel() cuts every pending step,
 * and m_generation drops failures that were queued before it.
 */
#include "updater/UpdateDownloader.h"

#include "updater/SignatureVerifier.h"
#include "updater/TransferFailure.h"
#include "updater/UpdaterConfiguration.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

namespace {

// What the network layer may hold of the package before it is written to disk.
constexpr qint64 readBufferBytes = 1024 * 1024;

// Used three ways: more bytes arrive than the feed's length, the guard sees an announced length
// that is too large, or the body ends short.
constexpr auto sizeMismatch = "The downloaded update is damaged: its size does not match the update information. "
                              "It was deleted and nothing was installed.";

QString notDownloaded(const QString &reason)
{
    return QStringLiteral("The update could not be downloaded: %1.").arg(reason);
}

QString notVerified(const QString &reason)
{
    return QStringLiteral("The downloaded update could not be verified: %1. It was deleted and nothing was installed.")
        .arg(reason);
}

} // namespace

UpdateDownloader::UpdateDownloader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_inspector(new PackageInspector(this))
{
    connect(m_inspector, &PackageInspector::inspected, this, &UpdateDownloader::onInspected);
    connect(m_inspector, &PackageInspector::failed, this, [this](const QString &reason) { fail(notVerified(reason)); });
}

UpdateDownloader::~UpdateDownloader()
{
    cancel();
}

// For example, ".../app_1.2.pkg" is kept as it is. An empty last segment, a name with a space, or
// "x.part" (a suffix that marks unverified files) falls back to the version, with "1.2 beta/3"
// becoming "1.2_beta_3".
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

void UpdateDownloader::download(const AppcastItem &item, const UpdaterConfiguration &configuration)
{
    // Drops any earlier reply, verification, inspection and partial file, and bumps the generation
    // so that queued failures of the earlier call are ignored.
    cancel();
    m_item = item;
    m_publicKey = configuration.publicKey;
    // The architecture is left empty here and filled in from the inspector's answer in
    // onInspected().
    m_expectation = {configuration.packageName, item.version, configuration.runningVersion, {}};
    m_inspectionPrograms = configuration.inspectionPrograms;
    m_inspectionTimeoutMs = configuration.inspectionTimeoutMs;
    m_received = 0;
    m_abortReason.clear();
    // Cleared so that a failure before a file is opened deletes nothing.
    m_file.setFileName(QString());
    if (!ReplyGuard::isPermittedAddress(item.packageUrl))
        return failLater(notDownloaded(QStringLiteral("its address does not use a secure connection (https)")));
    if (item.packageLength > configuration.maxPackageBytes) {
        return failLater(notDownloaded(QStringLiteral("at %1 bytes it is larger than the %2 bytes an update may have")
                                           .arg(item.packageLength)
                                           .arg(configuration.maxPackageBytes)));
    }
    const QString directory = configuration.cacheDirectory;
    m_finalPath = QDir(directory).filePath(packageFileName(item));
    m_file.setFileName(m_finalPath + QStringLiteral(".part"));
    if (!QDir().mkpath(directory) || !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_file.setFileName(QString());
        return failLater(QStringLiteral("The update cannot be saved in %1.").arg(QDir::toNativeSeparators(directory)));
    }
    // Removing the earlier copy first means that a file under the final name was verified by this
    // download.
    QFile::remove(m_finalPath); // an earlier copy is replaced only by a verified one

    QNetworkRequest request(item.packageUrl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bytes as stored, so that every length below is the package's own.
    request.setRawHeader("Accept-Encoding", "identity");
    ReplyGuard::prepare(request, std::chrono::milliseconds(configuration.requestTimeoutMs));
    m_reply = m_network->get(request);
    // A bounded read buffer keeps the data moving to disk instead of piling up in memory.
    m_reply->setReadBufferSize(readBufferBytes);
    // The guard ends the reply at its deadline and at a length announced past the feed's; what
    // is written below is counted here, as it arrives.
    m_guard = ReplyGuard::watch(m_reply, std::chrono::milliseconds(configuration.packageDeadlineMs),
                                item.packageLength);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownloader::onFinished);
}

void UpdateDownloader::cancel()
{
    ++m_generation;
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnected before abort(), so the finished() that abort() causes never reaches
        // onFinished().
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_verification) {
        m_verification->disconnect(this);
        // A verification already running in the pool finishes on its own; only its result is
        // dropped, since the promise is shared.
        m_verification.reset();
    }
    m_verifying = false;
    m_inspector->cancel();
    discard();
}

void UpdateDownloader::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_file.fileName().isEmpty())
        m_file.remove();
}

void UpdateDownloader::abortTransfer(const QString &message)
{
    // The first reason wins; a second abort while the first is still pending is ignored.
    if (!m_reply || !m_abortReason.isEmpty())
        return;
    m_abortReason = message;
    m_reply->abort(); // finished() follows and reports it
}

void UpdateDownloader::onReadyRead()
{
    if (!m_reply || !m_abortReason.isEmpty())
        return; // ended by the guard in this same signal, or by us
    const QByteArray chunk = m_reply->readAll();
    // For example, with a length of 1000, 900 bytes received and a 200-byte chunk, 1100 > 1000
    // aborts the transfer.
    if (m_received + chunk.size() > m_item.packageLength)
        return abortTransfer(QString::fromLatin1(sizeMismatch));
    if (m_file.write(chunk) != chunk.size())
        return abortTransfer(QStringLiteral("The update cannot be saved: %1.").arg(m_file.errorString()));
    m_received += chunk.size();
    Q_EMIT progress(m_received, m_item.packageLength);
}

void UpdateDownloader::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Cleared first, so that cancel() and abortTransfer() no longer act on a reply that has ended.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    // Our own abort reason comes first, then the guard's size limit, then the time limits, then
    // HTTP or transport errors.
    if (!m_abortReason.isEmpty())
        return fail(m_abortReason);
    if (m_guard && m_guard->isTooLarge())
        return fail(QString::fromLatin1(sizeMismatch));
    // A cancellation without our own reason comes from a time-out aborting the reply.
    if ((m_guard && m_guard->deadlinePassed()) || reply->error() == QNetworkReply::OperationCanceledError)
        return fail(notDownloaded(QStringLiteral("the server did not answer in time"))); // or sent nothing for too long
    if (const auto reason = transferFailure(*reply))
        return fail(notDownloaded(*reason));
    // For example, 900 of 1000 bytes with no error is still a damaged package.
    if (!m_file.flush() || m_received != m_item.packageLength)
        return fail(QString::fromLatin1(sizeMismatch));
    m_file.close();

    m_verifying = true;
    // Shared between the watcher and the pooled task, so the task can finish even after cancel()
    // has dropped the watcher.
    auto promise = std::make_shared<QPromise<bool>>();
    m_verification = std::make_unique<QFutureWatcher<bool>>();
    connect(m_verification.get(), &QFutureWatcher<bool>::finished, this, &UpdateDownloader::onVerified);
    m_verification->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, path = m_file.fileName(), key = m_publicKey, signature = m_item.packageSignature] {
            promise->addResult(SignatureVerifier(key).verifyFile(path, signature));
            SignatureVerifier::releaseThreadState();
            promise->finish();
        });
}

void UpdateDownloader::onVerified()
{
    // A task that gave no result counts as invalid.
    const bool valid = m_verification->future().resultCount() > 0 && m_verification->future().result();
    // Released and deleted later, because this runs inside the watcher's own finished() signal.
    m_verification.release()->deleteLater();
    m_verifying = false;
    if (!valid) {
        // A new verifier tells a missing key apart from a signature that does not match.
        const bool keyMissing = !SignatureVerifier(m_publicKey).hasValidKey();
        return fail(notVerified(keyMissing ? QStringLiteral("this copy of Korvane has no valid key to check updates with")
                                           : QStringLiteral("its signature does not match")));
    }
    // Signed by us; now whether it is the release that was offered.
    m_inspector->inspect(m_file.fileName(), m_inspectionPrograms, m_inspectionTimeoutMs);
}

void UpdateDownloader::onInspected(const PackageControl &control, const QString &machineArchitecture)
{
    PackageExpectation expectation = m_expectation;
    expectation.machineArchitecture = machineArchitecture;
    if (const std::optional<QString> refusal = expectation.refusal(control))
        return fail(notVerified(*refusal));
    // The rename can succeed because any earlier file under the final name was removed in
    // download().
    if (!m_file.rename(m_finalPath))
        return fail(QStringLiteral("The update cannot be saved: %1.").arg(m_file.errorString()));
    const QString path = m_finalPath;
    // Cleared so that a later cancel() or destruction does not delete the verified package.
    m_file.setFileName(QString());
    Q_EMIT finished(path);
}

void UpdateDownloader::failLater(const QString &message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message, generation = m_generation] {
            // Drops this report when download() or cancel() has run since it was queued.
            if (generation == m_generation)
                fail(message);
        },
        Qt::QueuedConnection);
}

void UpdateDownloader::fail(const QString &message)
{
    discard();
    Q_EMIT failed(message);
}
