#pragma once

#include "updater/AppcastItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The update feed: an RSS 2.0 document whose channel lists releases as items. Each item names
// its version in the updater's namespace ("https://korvane.io/xml-namespaces/updater"):
//
//   <item>
//     <title>Korvane 1.1</title>
//     <korvane:version>1.1.0</korvane:version>                (or korvane:version on the enclosure)
//     <korvane:shortVersionString>1.1</korvane:shortVersionString>       (optional)
//     <description>notes, text or HTML</description>                     (optional)
//     <korvane:releaseNotesLink>https://...</korvane:releaseNotesLink>   (optional)
//     <enclosure url="https://.../korvane-1.1.0.deb" length="123456"
//                type="application/octet-stream" korvane:edSignature="Base64"/>
//   </item>
//
// An item without a version, or whose enclosure lacks an http(s) URL, a positive length or a
// 64-byte signature, cannot be installed and is left out. Relative URLs are resolved against
// the feed's own URL.
class Appcast
{
public:
    static constexpr const char *namespaceUri = "https://korvane.io/xml-namespaces/updater";

    // Reads a feed. No value, and `error` says why, when the document is not well-formed XML,
    // is not an RSS channel, or lists items of which none can be installed.
    static std::optional<Appcast> parse(const QByteArray &document, const QUrl &feedUrl, QString *error = nullptr);

    const QList<AppcastItem> &items() const { return m_items; }

    // The newest item newer than `runningVersion`. With `skippedVersion` (an automatic check
    // does not offer what the user skipped), no value unless the newest is also newer than that.
    // No value when nothing newer is offered.
    std::optional<AppcastItem> bestUpdate(const QString &runningVersion,
                                          const std::optional<QString> &skippedVersion = std::nullopt) const;

private:
    QList<AppcastItem> m_items;
};
