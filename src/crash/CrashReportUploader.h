#pragma once

#include "crash/CrashReportStore.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <chrono>

// Sends waiting reports, one after the other, as multipart form posts to the endpoint:
// fields "version", "time" (ISO 8601, UTC), "signal" (e.g. "SIGSEGV") and "report" (the
// symbolised text). Symbolising reads the modules' files and runs on a worker thread;
// the posts go through the event loop. A report's file is removed only once the endpoint
// itself answered with a 2xx status; any other outcome keeps it for the next start.
// The posts keep the rules of every exchange of the application (ReplyGuard): a redirect
// to another origin is refused, so a report goes nowhere but its endpoint; the reply is
// read up to a small bound and the whole post ends at a deadline.
class CrashReportUploader : public QObject
{
    Q_OBJECT
public:
    struct Limits {
        // No byte in either direction for this long ends a post.
        std::chrono::milliseconds idleTimeout{30'000};
        // A post, however busy, ends after this long.
        std::chrono::milliseconds deadline{60'000};
        // The endpoint's answer is a short acknowledgement; a longer reply ends the post.
        qint64 maxReplyBytes = 64 * 1024;
    };

    explicit CrashReportUploader(QUrl endpoint, QObject *parent = nullptr);

    Limits limits() const { return m_limits; }
    // For tests that cannot wait a minute; applies to posts started afterwards.
    void setLimits(const Limits &limits) { m_limits = limits; }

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
    Limits m_limits;
    // A child, so it and its replies go only after this object's connections are cut.
    QNetworkAccessManager *m_network;
    QList<CrashReportStore::Pending> m_queue;
    bool m_sending = false;
};
