/*
 * Feeds hand-built RSS documents to Appcast::parse and checks what it reads, which items it keeps,
 * which documents it refuses and which item bestUpdate() picks. The helpers build a channel, an
 * item with a version element, and an enclosure whose three fields are valid by default, so a data
 * row changes only the field it tests. Every parse resolves against the same feed URL.
 */
#include "updater/Appcast.h"

#include <QtTest>

namespace {

const QUrl feedUrl(QStringLiteral("https://updates.example.org/korvane/appcast.xml"));
// Sixty-four bytes of 'S' in Base64; the "short signature" row uses sixty-three, and
// fullItemIsRead expects the decoded 64 bytes back.
const QString signature = QString::fromLatin1(QByteArray(64, 'S').toBase64());
const QString packageUrl = QStringLiteral("https://cdn.example.org/korvane-2.0.deb");

QByteArray feedOf(const QString &items)
{
    // %1 is the only placeholder, so the items text is inserted as it is, whatever percent signs
    // it holds.
    return QString::fromUtf8("<?xml version=\"1.0\"?>\n"
"<rss version=\"2.0\" xmlns:korvane=\"https://korvane.io/xml-namespaces/updater\"><channel><title>Korvane</title>%1</channel></rss>")
        .arg(items)
        .toUtf8();
}

QString item(const QString &version, const QString &enclosureAttributes)
{
    return QStringLiteral("<item><title>Korvane %1</title><korvane:version>%1</korvane:version><enclosure %2/></item>")
        .arg(version, enclosureAttributes);
}

// Each field can be given on its own: the others stay valid.
QString enclosure(const QString &url = packageUrl, const QString &length = QStringLiteral("1234"), const QString &edSignature = signature)
{
    return QString::fromUtf8("url=\"%1\" length=\"%2\" type=\"application/octet-stream\" korvane:edSignature=\"%3\"")
        .arg(url, length, edSignature);
}

} // namespace

class TestAppcast : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullItemIsRead()
    {
        const QByteArray feed = feedOf(QString::fromUtf8("\n"
"<item>\n"
"  <title>Korvane 2.0</title>\n"
"  <pubDate>Mon, 02 Mar 2026 10:00:00 +0000</pubDate>\n"
"  <korvane:version>2.0.0</korvane:version>\n"
"  <korvane:shortVersionString>2.0</korvane:shortVersionString>\n"
"  <description><![CDATA[<p>New <b>map</b>.</p>]]></description>\n"
"  <korvane:releaseNotesLink>notes/2.0.html</korvane:releaseNotesLink>\n"
"  <enclosure url=\"packages/korvane-2.0.deb\" length=\"4096\" type=\"application/octet-stream\" korvane:edSignature=\"%1\"/>\n"
"</item>")
                                           .arg(signature));
        QString error;
        const auto appcast = Appcast::parse(feed, feedUrl, &error);
        QVERIFY2(appcast, qPrintable(error));
        QCOMPARE(appcast->items().size(), 1);
        const AppcastItem &read = appcast->items().constFirst();
        QCOMPARE(read.title, QStringLiteral("Korvane 2.0"));
        QCOMPARE(read.version, QStringLiteral("2.0.0"));
        QCOMPARE(read.displayVersion(), QStringLiteral("2.0"));
        // The CDATA section comes back as the raw HTML text, tags kept.
        QCOMPARE(read.releaseNotes, QStringLiteral("<p>New <b>map</b>.</p>"));
        // Relative links are resolved against the feed URL: "notes/2.0.html" beside
        // ".../korvane/appcast.xml" gives ".../korvane/notes/2.0.html"; the package URL on the
        // next line works the same way.
        QCOMPARE(read.releaseNotesLink, QUrl(QStringLiteral("https://updates.example.org/korvane/notes/2.0.html")));
        QCOMPARE(read.packageUrl, QUrl(QStringLiteral("https://updates.example.org/korvane/packages/korvane-2.0.deb")));
        QCOMPARE(read.packageLength, 4096);
        QCOMPARE(read.packageSignature, QByteArray(64, 'S'));
        QCOMPARE(read.publicationDate, QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
    }

    void versionMayStandOnTheEnclosure()
    {
        // The item has no version element at all; the version is taken from the enclosure
        // attribute, and with no short version string the display version equals it.
        const QByteArray feed = feedOf(QStringLiteral("<item><enclosure %1 korvane:version=\"3.1\"/></item>").arg(enclosure()));
        const auto appcast = Appcast::parse(feed, feedUrl);
        QVERIFY(appcast);
        QCOMPARE(appcast->items().size(), 1);
        QCOMPARE(appcast->items().constFirst().version, QStringLiteral("3.1"));
        QCOMPARE(appcast->items().constFirst().displayVersion(), QStringLiteral("3.1"));
    }

    // Each row is a feed with one good item (version 1.5) and one bad one (version 2.0), so the
    // bad item must be left out rather than fail the feed or be offered.
    void itemsThatCannotBeInstalledAreLeftOut_data()
    {
        QTest::addColumn<QString>("badItem");
        QTest::newRow("no version") << QStringLiteral("<item><enclosure %1/></item>").arg(enclosure());
        QTest::newRow("blank version") << item(QStringLiteral("  "), enclosure());
        QTest::newRow("no enclosure") << QStringLiteral("<item><korvane:version>2.0</korvane:version></item>");
        QTest::newRow("no url") << item(QStringLiteral("2.0"), QString::fromUtf8("length=\"5\" korvane:edSignature=\"%1\"").arg(signature));
        // File and ftp schemes are dropped just like an item with no URL at all.
        QTest::newRow("file url") << item(QStringLiteral("2.0"), enclosure(QStringLiteral("file:///etc/passwd")));
        QTest::newRow("ftp url") << item(QStringLiteral("2.0"), enclosure(QStringLiteral("ftp://cdn.example.org/k.deb")));
        QTest::newRow("zero length") << item(QStringLiteral("2.0"), enclosure(packageUrl, QStringLiteral("0")));
        QTest::newRow("negative length") << item(QStringLiteral("2.0"), enclosure(packageUrl, QStringLiteral("-4")));
        QTest::newRow("length not a number") << item(QStringLiteral("2.0"), enclosure(packageUrl, QStringLiteral("12kB")));
        QTest::newRow("no signature") << item(QStringLiteral("2.0"), enclosure(packageUrl, QStringLiteral("1234"), QString()));
        QTest::newRow("short signature")
            << item(QStringLiteral("2.0"),
                    enclosure(packageUrl, QStringLiteral("1234"), QString::fromLatin1(QByteArray(63, 'S').toBase64())));
        QTest::newRow("signature not Base64")
            << item(QStringLiteral("2.0"), enclosure(packageUrl, QStringLiteral("1234"), QStringLiteral("not*base64!")));
        // The signature attribute counts only in the updater namespace; the same attribute without
        // the prefix is treated as missing.
        QTest::newRow("signature in no namespace")
            << item(QStringLiteral("2.0"), QString::fromUtf8("url=\"https://x.org/k.deb\" length=\"5\" edSignature=\"%1\"").arg(signature));
    }
    void itemsThatCannotBeInstalledAreLeftOut()
    {
        QFETCH(QString, badItem);
        // Running 1.0, the bad 2.0 item would beat 1.5 if it were kept, so getting 1.5 with a
        // single item proves it was dropped without failing the feed.
        const auto appcast = Appcast::parse(feedOf(item(QStringLiteral("1.5"), enclosure()) + badItem), feedUrl);
        QVERIFY(appcast);
        QCOMPARE(appcast->items().size(), 1);
        QCOMPARE(appcast->bestUpdate(QStringLiteral("1.0"))->version, QStringLiteral("1.5"));
    }

    void unreadableFeedsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not XML") << QByteArray("{\"version\": \"2.0\"}");
        // Keeping only the first 150 bytes drops the end of the document, closing tags included.
        QTest::newRow("cut short") << feedOf(item(QStringLiteral("2.0"), enclosure())).left(150);
        QTest::newRow("HTML page") << QByteArray("<html><body>Not found</body></html>");
        QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"></rss>");
        // A feed whose only item is bad is refused, while an empty channel, as in the next test,
        // parses and just offers nothing.
        QTest::newRow("only bad items") << feedOf(item(QStringLiteral("2.0"), enclosure(packageUrl, QStringLiteral("0"))));
        // The entity is never declared, so the XML reader reports an error.
        QTest::newRow("undeclared entity") << QByteArray("<rss><channel><title>&bogus;</title></channel></rss>");
    }
    void unreadableFeedsAreRefused()
    {
        QFETCH(QByteArray, document);
        QString error;
        QVERIFY(!Appcast::parse(document, feedUrl, &error));
        // Every refusal must also fill the error text.
        QVERIFY(!error.isEmpty());
    }

    void channelWithoutItemsOffersNothing()
    {
        const auto appcast = Appcast::parse(feedOf({}), feedUrl);
        QVERIFY(appcast);
        QVERIFY(!appcast->bestUpdate(QStringLiteral("1.0")));
    }

    void bestUpdateIsTheNewestNewerThanTheRunningAndSkippedVersions_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("skipped"); // empty: none
        QTest::addColumn<QString>("expected"); // empty: nothing

        const QStringList several{QStringLiteral("1.9"), QStringLiteral("1.10"), QStringLiteral("1.2")};
        // 1.10 beats 1.9 because the components compare as numbers, not as text; the order in the
        // feed does not matter.
        QTest::newRow("newest, in any order") << several << "1.0" << "" << "1.10";
        QTest::newRow("running is newest") << several << "1.10" << "" << "";
        QTest::newRow("running is newer than all") << several << "2.0" << "" << "";
        // 1.10 is not offered to a running 1.10.0, so a missing third component does not make an
        // offer newer.
        QTest::newRow("equal with fewer components") << QStringList{"1.10"} << "1.10.0" << "" << "";
        // The offer must also be newer than the skipped version: skipping 1.10 leaves 1.9 and 1.2,
        // neither of which is newer than it.
        QTest::newRow("skipped newest offers nothing") << several << "1.0" << "1.10" << "";
        QTest::newRow("skipped older, newer offered") << several << "1.0" << "1.9" << "1.10";
        QTest::newRow("skipped newer than all") << several << "1.0" << "3.0" << "";
    }
    void bestUpdateIsTheNewestNewerThanTheRunningAndSkippedVersions()
    {
        QFETCH(QStringList, offered);
        QFETCH(QString, running);
        QFETCH(QString, skipped);
        QFETCH(QString, expected);
        QString items;
        for (const QString &version : offered)
            items += item(version, enclosure());
        const auto appcast = Appcast::parse(feedOf(items), feedUrl);
        QVERIFY(appcast);
        // An empty column means no skipped version at all, not a skipped empty string.
        const auto best = appcast->bestUpdate(running, skipped.isEmpty() ? std::nullopt : std::optional<QString>(skipped));
        // No offer is compared as an empty string, matching the empty expected column.
        QCOMPARE(best ? best->version : QString(), expected);
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestAppcast)
#include "tst_appcast.moc"
