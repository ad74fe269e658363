#pragma once

#include "core/network/ReplyGuard.h"
#include "updater/AppcastItem.h"
#include "updater/PackageExpectation.h"
#include "updater/PackageInspector.h"

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
struct UpdaterConfiguration;

// Downloads an item's package into a folder and verifies it before anything may install it:
// the size must be the feed's length, the Ed25519 signature the feed's (checked against the
// public key off the event loop), and the package's own control fields must name the
// application's package, this machine's architecture and the offered version, newer than the
// running one (PackageExpectation). A package that fails any check is deleted.
//
// The package is fetched only from an https address (or http on this machine), following
// redirects only within that origin (ReplyGuard). The transfer ends when no data comes for the
// idle time-out, when it outlasts its deadline, and as soon as it grows (or announces it will
// grow) past the feed's length; a length beyond the configured cap is not fetched at all. The package is written to disk as
// it arrives, as NAME.part, and renamed to NAME only once it is verified, so a file under its
// final name has passed. Exactly one of finished() or failed() follows each download() that
// is not cancelled, always later than the call.
class UpdateDownloader : public QObject
{
    Q_OBJECT
public:
    UpdateDownloader(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~UpdateDownloader() override;

    // Downloads into configuration.cacheDirectory, with its key, package name, running
    // version, time-outs and bounds.
    void download(const AppcastItem &item, const UpdaterConfiguration &configuration);
    // Ends a download in progress and deletes what it wrote; neither signal follows.
    void cancel();
    bool isRunning() const { return m_reply || m_verifying || m_inspector->isRunning(); }

    // The file name a package is stored under: the URL's last segment when it is a plain
    // name (letters, digits, ".", "_", "+", "-", not starting with "."), else "korvane-VERSION.pkg".
    static QString packageFileName(const AppcastItem &item);

Q_SIGNALS:
    void progress(qint64 received, qint64 expected);
    void finished(const QString &packagePath);
    // `message` is a whole message for people ("The downloaded update could not be verified: ...").
    void failed(const QString &message);

private:
    void abortTransfer(const QString &message);
    void onReadyRead();
    void onFinished();
    void onVerified();
    void onInspected(const PackageControl &control, const QString &machineArchitecture);
    void failLater(const QString &message);
    void fail(const QString &message);
    void discard();

    QNetworkAccessManager *m_network;
    PackageInspector *m_inspector;
    QPointer<QNetworkReply> m_reply;
    QPointer<ReplyGuard> m_guard;
    QFile m_file;
    QString m_finalPath;
    AppcastItem m_item;
    QString m_publicKey;
    PackageExpectation m_expectation;
    PackageInspector::Programs m_inspectionPrograms;
    int m_inspectionTimeoutMs = 0;
    qint64 m_received = 0;
    QString m_abortReason;
    bool m_verifying = false;
    quint64 m_generation = 0; // a queued report of an earlier download() is dropped
    std::unique_ptr<QFutureWatcher<bool>> m_verification;
};
