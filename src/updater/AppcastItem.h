#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

// One release offered by the update feed.
struct AppcastItem {
    QString title;
    QString version;            // compared with the running version (VersionComparator)
    QString shortVersionString; // what people are shown; the version when the feed gives none
    QString releaseNotes;       // the item's description: plain text or simple HTML; may be empty
    QUrl releaseNotesLink;      // a web page with the notes; may be empty
    QDateTime publicationDate;  // invalid when absent
    QUrl packageUrl;            // the enclosure: an http or https URL
    qint64 packageLength = 0;   // its exact size in bytes, more than 0
    QByteArray packageSignature; // Ed25519 signature of the package, 64 bytes

    // The version as people are shown it.
    QString displayVersion() const { return shortVersionString.isEmpty() ? version : shortVersionString; }
};
