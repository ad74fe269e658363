#pragma once

#include "updater/AppcastItem.h"

#include <QFile>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;
#include <QNetworkReply>

// Downloads an item's package into a folder and verifies it: the size must be the feed's
// length and the Ed25519 signature the feed's, checked against the public key off the event
// loop. A package that fails either check is deleted. The package is written as NAME.part
// and renamed to NAME only once it is verified, so a file under its final name has passed.
// Exactly one of finished() or failed() follows each download() that is not cancelled.
class UpdateDownloader : public QObject
{
    Q_OBJECT
public:
    UpdateDownloader(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~UpdateDownloader() override;

    void download(const AppcastItem &item, const QString &directory, const QString &publicKey, int timeoutMs);
    // Ends a download in progress and deletes what it wrote; neither signal follows.
    void cancel();
    bool isRunning() const { return m_reply || m_verifying; }

    // The file name a package is stored under: the URL's last segment when it is a plain
    // name (letters, digits, ".", "_", "+", "-", not starting with "."), else "korvane-VERSION.pkg".
    static QString packageFileName(const AppcastItem &item);

Q_SIGNALS:
    void progress(qint64 received, qint64 expected);
    void finished(const QString &packagePath);
    // `message` is a whole message for people ("The downloaded update could not be verified: ...").
    void failed(const QString &message);

private:
    void onReadyRead();
    void onFinished();
    void onVerified();
    void fail(const QString &reason);
    void discard();

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timeout;
    QFile m_file;
    QString m_finalPath;
    AppcastItem m_item;
    QString m_publicKey;
    qint64 m_received = 0;
    QString m_abortReason;
    bool m_verifying = false;
    std::unique_ptr<QFutureWatcher<bool>> m_verification;
};
