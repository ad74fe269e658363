/*
 * Reads the prepared update files from the updates folder and writes RSS feeds whose items point
 * at them, filling each release's unset fields from the package file it names.
 */
#include "TestUpdate.h"

#include "support/StandinProcess.h"

#include <QFile>

namespace {

QByteArray read(const QString &name)
{
    QFile file(StandinProcess::updatesDir() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the test update is missing: %s", qPrintable(file.fileName()));
    return file.readAll();
}

} // namespace

QString TestUpdate::publicKey() { return QString::fromLatin1(read(QStringLiteral("public-key.txt")).trimmed()); }
QString TestUpdate::packageName() { return QStringLiteral("korvane-1.1.0.deb"); }
QByteArray TestUpdate::package(const QString &name) { return read(name); }
QString TestUpdate::signature(const QString &name) { return QString::fromLatin1(read(name + QStringLiteral(".sig")).trimmed()); }
QString TestUpdate::foreignArchitecture()
{
    return QString::fromLatin1(read(QStringLiteral("foreign-architecture.txt")).trimmed());
}

QByteArray TestUpdate::feed(const QList<Release> &releases)
{
    QString items;
    for (const Release &release : releases) {
        // Unset fields are detected differently: an empty package name, a negative length, and a
        // null (not merely empty) signature or URL, so an empty but non-null signature is written
        // as an empty attribute. Example: a default Release gets korvane-1.1.0.deb, its file size,
        // its .sig contents and "@BASE_URL@/updates/korvane-1.1.0.deb".
        const QString name = release.package.isEmpty() ? packageName() : release.package;
        const qint64 length = release.length >= 0 ? release.length : package(name).size();
        const QString signature = release.signature.isNull() ? TestUpdate::signature(name) : release.signature;
        const QString url = release.url.isNull() ? QStringLiteral("@BASE_URL@/updates/") + name : release.url;
        // Values are escaped for XML, and the single multi-argument arg() fills %1 (used twice)
        // through %5 in one pass, so a percent sign in the notes is not substituted again.
        items += QStringLiteral(R"(
    <item>
      <title>Korvane %1</title>
      <korvane:version>%1</korvane:version>
      <description>%5</description>
      <enclosure url="%2" length="%3" type="application/octet-stream" korvane:edSignature="%4"/>
    </item>)")
                     .arg(release.version.toHtmlEscaped(), url.toHtmlEscaped(), QString::number(length),
                          signature.toHtmlEscaped(), release.notes.toHtmlEscaped());
    }
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:korvane="https://korvane.io/xml-namespaces/updater">
  <channel>
    <title>Korvane</title>%1
  </channel>
</rss>
)")
        .arg(items)
        .toUtf8();
}
