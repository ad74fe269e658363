/*
 * Parses an RSS update feed into release items and picks the one to offer. parse() walks the XML
 * once, filling a draft for each item; at the item's end, finish() validates and resolves that
 * draft, keeping only releases with a version, a web package URL, a positive length and a 64-byte
 * signature. bestUpdate() then ranks the kept items with VersionComparator.
 */
#include "updater/Appcast.h"

#include "updater/VersionComparator.h"

#include <QLocale>
#include <QXmlStreamReader>

namespace {

// The decoded length the edSignature attribute must have; any other length drops the item.
constexpr qsizetype signatureSize = 64;

bool isWebUrl(const QUrl &url)
{
    // Relative URLs and schemes other than http and https fail, as do URLs without a host.
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

QDateTime parseRfc822(const QString &text)
{
    // Tries Qt's RFC 2822 parser first, then a C-locale pattern ending in a time zone, so English
    // day and month names parse regardless of the user's locale.
    QDateTime date = QDateTime::fromString(text.simplified(), Qt::RFC2822Date);
    if (!date.isValid())
        date = QLocale::c().toDateTime(text.simplified(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
    return date;
}

// What one <item> said; checked once the item is complete.
struct ItemDraft {
    AppcastItem item;
    bool hasEnclosure = false;
    QString enclosureUrl;
    QString enclosureLength;
    QString enclosureSignature;
};

std::optional<AppcastItem> finish(ItemDraft draft, const QUrl &feedUrl)
{
    AppcastItem item = std::move(draft.item);
    item.version = item.version.trimmed();
    item.shortVersionString = item.shortVersionString.trimmed();
    // An item with no version, no enclosure or an empty enclosure URL is dropped, not reported;
    // parse() fails only when every item was dropped.
    if (item.version.isEmpty() || !draft.hasEnclosure || draft.enclosureUrl.trimmed().isEmpty())
        return std::nullopt;
    // Relative enclosure URLs resolve against the feed's own URL.
    item.packageUrl = feedUrl.resolved(QUrl(draft.enclosureUrl.trimmed()));
    if (!isWebUrl(item.packageUrl))
        return std::nullopt;
    bool ok = false;
    item.packageLength = draft.enclosureLength.trimmed().toLongLong(&ok);
    // A length of 0, a negative length or text that is not a whole number drops the item.
    if (!ok || item.packageLength <= 0)
        return std::nullopt;
    // Any invalid Base64 character aborts decoding, and the result must be exactly signatureSize
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(draft.enclosureSignature.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != signatureSize)
        return std::nullopt;
    item.packageSignature = decoded.decoded;
    // A release notes link that does not resolve to a web URL is cleared instead of dropping the
    // item.
    if (!item.releaseNotesLink.isEmpty()) {
        item.releaseNotesLink = feedUrl.resolved(item.releaseNotesLink);
        if (!isWebUrl(item.releaseNotesLink))
            item.releaseNotesLink.clear();
    }
    return item;
}

} // namespace

std::optional<Appcast> Appcast::parse(const QByteArray &document, const QUrl &feedUrl, QString *error)
{
    // Writes the reason into error when one is given and yields no appcast, so every failure both
    // reports and returns.
    const auto fail = [error](const QString &reason) -> std::optional<Appcast> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QString ours = QString::fromLatin1(namespaceUri);

    QXmlStreamReader xml(document);
    Appcast appcast;
    bool sawRss = false;
    bool sawChannel = false;
    int itemCount = 0;
    std::optional<ItemDraft> draft;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            const bool inOurs = xml.namespaceUri() == ours;
            // The first element must be an un-namespaced rss; anything else ends parsing at once.
            if (!sawRss) {
                if (name != QLatin1String("rss") || !xml.namespaceUri().isEmpty())
                    return fail(QStringLiteral("the document is not an RSS feed"));
                sawRss = true;
            } else if (name == QLatin1String("channel") && !inOurs) {
                sawChannel = true;
            } else if (name == QLatin1String("item") && !inOurs && sawChannel) {
                ++itemCount;
                draft = ItemDraft();
            } else if (draft && !inOurs && name == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attributes = xml.attributes();
                draft->hasEnclosure = true;
                draft->enclosureUrl = attributes.value(QLatin1String("url")).toString();
                draft->enclosureLength = attributes.value(QLatin1String("length")).toString();
                draft->enclosureSignature = attributes.value(ours, QLatin1String("edSignature")).toString();
                // Enclosure attributes fill only the version fields that are still empty; a
                // version element read later still overwrites them.
                if (draft->item.version.isEmpty())
                    draft->item.version = attributes.value(ours, QLatin1String("version")).toString();
                if (draft->item.shortVersionString.isEmpty())
                    draft->item.shortVersionString = attributes.value(ours, QLatin1String("shortVersionString")).toString();
            } else if (draft && !inOurs && name == QLatin1String("title")) {
                draft->item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (draft && !inOurs && name == QLatin1String("description")) {
                draft->item.releaseNotes = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (draft && !inOurs && name == QLatin1String("pubDate")) {
                draft->item.publicationDate = parseRfc822(xml.readElementText(QXmlStreamReader::IncludeChildElements));
            } else if (draft && inOurs && name == QLatin1String("version")) {
                draft->item.version = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (draft && inOurs && name == QLatin1String("shortVersionString")) {
                draft->item.shortVersionString = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (draft && inOurs && name == QLatin1String("releaseNotesLink")) {
                draft->item.releaseNotesLink = QUrl(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
            }
        } else if (xml.isEndElement() && draft && xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
            if (auto item = finish(std::move(*draft), feedUrl))
                appcast.m_items.append(std::move(*item));
            draft.reset();
        }
    }
    if (xml.hasError()) {
        return fail(QStringLiteral("line %1, column %2: %3")
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber())
                        .arg(xml.errorString()));
    }
    if (!sawRss)
        return fail(QStringLiteral("the document is empty"));
    if (!sawChannel)
        return fail(QStringLiteral("the feed has no channel"));
    // A channel with no items is a valid, empty feed; only a feed whose items were all rejected
    // fails.
    if (itemCount > 0 && appcast.m_items.isEmpty())
        return fail(QStringLiteral("no release in the feed names a version and a signed package"));
    return appcast;
}

std::optional<AppcastItem> Appcast::bestUpdate(const QString &runningVersion,
                                               const std::optional<QString> &skippedVersion) const
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : m_items) {
        if (!VersionComparator::isNewer(item.version, runningVersion))
            continue;
        // A later item replaces the current best only when isNewer ranks its version above it.
        if (!best || VersionComparator::isNewer(item.version, best->version))
            best = item;
    }
    // Skipping a version also passes over the older ones; a newer release is offered again.
    if (best && skippedVersion && !VersionComparator::isNewer(best->version, *skippedVersion))
        return std::nullopt;
    // With 1.0 running and items 1.1 and 1.2, skipping 1.2 offers nothing, while skipping 1.1
    // still offers 1.2.
    return best;
}
