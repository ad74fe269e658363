#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
#include <QNetworkReply>

// Fetches the update feed: one GET at a time, asynchronously, with a time-out while no data
// arrives and a bound on the body's size. Exactly one of loaded() or failed() follows each
// load() that is not cancelled, always later than the call.
class AppcastLoader : public QObject
{
    Q_OBJECT
public:
    AppcastLoader(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~AppcastLoader() override;

    // Starts fetching `url`, ending a fetch in progress first (without a signal).
    void load(const QUrl &url, int timeoutMs, qint64 maxBytes);
    // Ends a fetch in progress; neither signal follows.
    void cancel();
    bool isLoading() const { return m_reply != nullptr; }

Q_SIGNALS:
    void loaded(const QByteArray &document);
    // `reason` is a sentence for people, e.g. "the server answered with HTTP 404".
    void failed(const QString &reason);

private:
    void onFinished();
    void onTimeout();
    void fail(const QString &reason);

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timeout;
    qint64 m_maxBytes = 0;
    QByteArray m_body;
    QString m_abortReason;
    quint64 m_generation = 0; // a queued report of an earlier load() is dropped
};
