#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

// Where the updater looks for updates and how it checks them. fromBundle() gives the
// application's own; tests build one pointing at the stand-in service.
struct UpdaterConfiguration {
    QUrl feedUrl;
    QString publicKey;       // Base64 Ed25519 public key that packages are signed with
    QString runningVersion;  // the version this program is
    QString cacheDirectory;  // where packages are downloaded to
    qint64 checkIntervalSeconds = 24 * 60 * 60; // automatic checks: at most one per interval
    int requestTimeoutMs = 30000;               // a request with no data for this long fails
    qint64 maxFeedBytes = 1024 * 1024;          // a longer feed is refused
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // The feed URL and public key from the bundle settings ([Updater] FeedURL, PublicKey), the
    // application's version (QCoreApplication::applicationVersion(), else the build's
    // KORVANE_VERSION), and "updates" in the user's cache folder.
    static UpdaterConfiguration fromBundle();
};
