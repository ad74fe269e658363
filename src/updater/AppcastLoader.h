#pragma once

#include "core/network/ReplyGuard.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QNetworkReply>

class QNetworkAccessManager;

// Fetches the update feed: one GET at a time, asynchronously, from an https address (or http
// on this machine), following redirects only within that origin (ReplyGuard). It ends when
// no data arrives for the idle time-out, when the whole transfer outlasts its deadline, and as
// soon as the body grows past its bound (announced or not). Exactly one of loaded()
// or failed() follows each load() that is not cancelled, always later than the call.
class AppcastLoader : public QObject
{
    Q_OBJECT
public:
    AppcastLoader(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~AppcastLoader() override;

    // Starts fetching `url`, ending a fetch in progress first (without a signal).
    void load(const QUrl &url, int idleTimeoutMs, int deadlineMs, qint64 maxBytes);
    // Ends a fetch in progress; neither signal follows.
    void cancel();
    bool isLoading() const { return m_reply != nullptr; }

Q_SIGNALS:
    void loaded(const QByteArray &document);
    // `reason` is a sentence for people, e.g. "the server answered with HTTP 404".
    void failed(const QString &reason);

private:
    void onFinished();
    void abortTransfer(const QString &reason);
    void failLater(const QString &reason);
    void fail(const QString &reason);

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QPointer<ReplyGuard> m_guard;
    qint64 m_maxBytes = 0;
    QByteArray m_body;
    QString m_abortReason;
    quint64 m_generation = 0; // a queued report of an earlier load() is dropped
};
