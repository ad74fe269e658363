#pragma once

#include "crash/CrashReportStore.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

// Sends waiting reports, one after the other, as multipart form posts to the endpoint:
// fields "version", "time" (ISO 8601, UTC), "signal" (e.g. "SIGSEGV") and "report" (the
// symbolised text). Symbolising reads the modules' files and runs on a worker thread;
// the posts go through the event loop. A report's file is removed only once the endpoint
// answered with a 2xx status; any other outcome keeps it for the next start.
class CrashReportUploader : public QObject
{
    Q_OBJECT
public:
    explicit CrashReportUploader(QUrl endpoint, QObject *parent = nullptr);

    // Queues `reports` and starts unless already sending.
    void send(const QList<CrashReportStore::Pending> &reports);
    bool isSending() const { return m_sending; }

    // The form of one report (also what the tests compare with).
    static QByteArray formFor(const CrashReport &report);

Q_SIGNALS:
    // The queue is empty: every report was answered or given up for this run.
    void finished();

private:
    void sendNext();
    void post(const QString &path, const QByteArray &body);

    QUrl m_endpoint;
    // A child, so it and its replies go only after this object's connections are cut.
    QNetworkAccessManager *m_network;
    QList<CrashReportStore::Pending> m_queue;
    bool m_sending = false;
};
