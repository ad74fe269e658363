/*
 * Posts waiting crash reports to the endpoint one at a time, driven by the event loop. send() adds
 * to a shared queue and schedules sendNext() unless a chain is already running, which m_sending
 * records. sendNext() takes the first report and builds its form on a worker thread. When that
 * finishes, post() sends the form, and the reply's handler removes the file or prints why it was
 * kept. It then calls sendNext() again. The chain stops, clearing m_sending and emitting
 * finished(), once the queue is empty.
 */
#include "crash/CrashReportUploader.h"

#include "core/network/MultipartBody.h"
#include "core/network/ReplyGuard.h"
#include "platform/Console.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

CrashReportUploader::CrashReportUploader(QUrl endpoint, QObject *parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_network(new QNetworkAccessManager(this))
{
}

QByteArray CrashReportUploader::formFor(const CrashReport &report)
{
    return MultipartBody::fromForm({
        {QStringLiteral("version"), report.version},
        {QStringLiteral("time"), report.time.toString(Qt::ISODate)},
        {QStringLiteral("signal"), report.signalName},
        {QStringLiteral("report"), report.symbolised()},
    });
}

void CrashReportUploader::send(const QList<CrashReportStore::Pending> &reports)
{
    // Reports added while a chain runs are still sent, because sendNext() reads the queue afresh
    // each time.
    m_queue.append(reports);
    if (m_sending)
        return;
    // The flag is set before the queued call, so a second send() in the same turn only appends.
    m_sending = true;
    // Always through the event loop, so the caller's start-up goes on first.
    QMetaObject::invokeMethod(this, &CrashReportUploader::sendNext, Qt::QueuedConnection);
}

void CrashReportUploader::sendNext()
{
    if (m_queue.isEmpty()) {
        m_sending = false;
        Q_EMIT finished();
        return;
    }
    // The report leaves the queue before its post, so one that fails stays on disk but is not
    // tried again in this run.
    const CrashReportStore::Pending next = m_queue.takeFirst();
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    // With this object as context, post() runs in this object's thread, where m_network lives, not
    // in the worker. The path is captured on its own because the report itself went to the worker.
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher, path = next.path] {
        watcher->deleteLater();
        post(path, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([report = next.report] { return formFor(report); }));
}

void CrashReportUploader::post(const QString &path, const QByteArray &body)
{
    QNetworkRequest request(m_endpoint);
    request.setRawHeader("Content-type", "multipart/form-data; boundary=" + MultipartBody::boundary().toUtf8());
    request.setRawHeader("Content-length", QByteArray::number(body.size()));
    request.setRawHeader("Accept", "application/json");
    ReplyGuard::prepare(request, m_limits.idleTimeout);
    QNetworkReply *reply = m_network->post(request, body);
    const ReplyGuard *guard = ReplyGuard::watch(reply, m_limits.deadline, m_limits.maxReplyBytes);
    // `guard` is captured so the handler can read why the post ended.
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, path] {
        reply->deleteLater();
        // The status is 0 when no HTTP answer arrived, because an absent attribute converts to 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Success needs both no network error and a 2xx status.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            if (!CrashReportStore::remove(path))
                Console::printLine(QStringLiteral("Crash report sent but not removed: ") + path);
        } else {
            QString outcome = reply->errorString();
            // The guard's reasons come first, then the status, then Qt's text. For example, a 503
            // answer with neither guard flag set prints "HTTP 503".
            if (guard->isTooLarge())
                outcome = QStringLiteral("the reply is too large");
            else if (guard->deadlinePassed())
                outcome = QStringLiteral("timed out");
            else if (status)
                outcome = QStringLiteral("HTTP %1").arg(status);
            Console::printLine(QStringLiteral("Crash report not sent (%1), kept for the next start: %2").arg(outcome, path));
        }
        // This is reached on every outcome, so one failed report never stops the rest of the
        // queue.
        sendNext();
    });
}
