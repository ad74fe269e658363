#pragma once

#include "updater/PackageInspector.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

// Where the updater looks for updates and how it checks them. fromBundle() gives the
// application's own; tests build one pointing at the stand-in service (and shorten the
// deadlines, so that they need not wait).
struct UpdaterConfiguration {
    QUrl feedUrl;            // https, or http on this machine (ReplyGuard::isPermittedAddress)
    QString publicKey;       // Base64 Ed25519 public key that packages are signed with
    QString runningVersion;  // the version this program is
    QString cacheDirectory;  // where packages are downloaded to
    QString packageName = QStringLiteral("korvane"); // the Debian package the application ships in
    qint64 checkIntervalSeconds = 24 * 60 * 60; // automatic checks: at most one per interval
    int requestTimeoutMs = 30000;               // a request with no data for this long fails
    int feedDeadlineMs = 60000;                 // the whole feed, however busy, within this long
    int packageDeadlineMs = 30 * 60 * 1000;     // the whole package within this long
    qint64 maxFeedBytes = 1024 * 1024;          // a longer feed is refused
    qint64 maxPackageBytes = 256LL * 1024 * 1024; // a larger package is not downloaded
    int inspectionTimeoutMs = 30000;            // reading the package's control fields
    PackageInspector::Programs inspectionPrograms; // dpkg-deb and dpkg
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // The feed URL and public key from the bundle settings ([Updater] FeedURL, PublicKey), the
    // application's version (QCoreApplication::applicationVersion(), else the build's
    // KORVANE_VERSION), and "updates" in the user's cache folder.
    static UpdaterConfiguration fromBundle();
};
