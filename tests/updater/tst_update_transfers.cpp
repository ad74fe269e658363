/*
 * Tests the updater's network rules from start to finish. The fixture builds an Updater with a
 * recording user driver and a fake installer, and ScriptedServer objects play the feed and package
 * servers, each path with its own script. A test asserts the exact error text the driver received
 * and which paths a server was asked for. Scripts can send part of a body at once, trickle the
 * rest and keep the connection open, which separates a check made as bytes arrive from one made
 * only at the end.
 */
#include "ScriptedServer.h"
#include "TestUpdate.h"
#include "UpdaterFixture.h"
#include "support/SelfSignedCertificate.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

using Kind = RecordingUserDriver::Kind;
using Script = ScriptedServer::Script;

// How the updater fetches its feed and packages: from where (https, or http only on this
// machine, and redirects only within the origin), for how long (an idle time-out and an overall
// deadline) and how much (the feed's bound, the package's announced length and a cap). Served
// by scripted servers on loopback, the HTTPS ones with a certificate this test trusts.
class TestUpdateTransfers : public QObject, private UpdaterFixture
{
    Q_OBJECT
private:
    // Signs the HTTPS servers; initTestCase adds it to the default trust, so it must be valid
    // before any server uses it.
    SelfSignedCertificate m_certificate;

    // A feed offering 1.1.0 (the test update) at `packageUrl`, with the package's own length
    // unless another is given.
    static QByteArray feedFor(const QString &packageUrl, qint64 length = -1)
    {
        // Length -1 stands for the package's actual size, and the third field, the signature, is
        // left empty.
        return TestUpdate::feed({{QStringLiteral("1.1.0"), length, {}, packageUrl}});
    }

    static QString whole(const char *start, const QString &reason)
    {
        // Every message is a fixed start, a colon, the reason and a full stop: whole("The update
        // could not be downloaded", "x") gives "The update could not be downloaded: x.".
        return QStringLiteral("%1: %2.").arg(QLatin1String(start), reason);
    }
    static QString feedFailure(const QString &reason) { return whole("The update information could not be downloaded", reason); }
    static QString packageFailure(const QString &reason) { return whole("The update could not be downloaded", reason); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_certificate.isValid());
        // This test's HTTPS servers are trusted as a real server's would be.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Added to the process-wide default, so every later connection that uses the default SSL
        // configuration trusts these servers.
        configuration.addCaCertificate(QSslCertificate(m_certificate.certificatePem()));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    void init() { setUpUpdater(); }
    void cleanup() { tearDownUpdater(); }

    // 192.0.2.1 is a documentation address: a request there would hang until the idle time-out.
    void plainHttpOffThisMachineIsNotFetched()
    {
        // The feed address itself is plain http to a host off this machine, so the check fails
        // before any request.
        UpdaterConfiguration config = configurationFor(QUrl(QStringLiteral("http://192.0.2.1/appcast.xml")), QStringLiteral("1.0.0"));
        makeUpdater(config);
        QVERIFY(checkUntil(Kind::Error));
        QCOMPARE(m_driver->last(Kind::Error)->text, feedFailure(QStringLiteral("its address does not use a secure connection (https)")));
        // Only acknowledging the error makes checking possible again.
        m_driver->acknowledge();
        QVERIFY(m_updater->canCheckForUpdates());

        // Plain http on loopback is allowed for the feed, but this feed points to a package on
        // plain http off this machine, so only the package is refused.
        ScriptedServer server;
        server.serve(QStringLiteral("/appcast.xml"), Script::complete(feedFor(QStringLiteral("http://192.0.2.1/korvane-1.1.0.deb"))));
        config.feedUrl = QUrl(server.url(QStringLiteral("/appcast.xml")));
        QCOMPARE(installRefusal(config), packageFailure(QStringLiteral("its address does not use a secure connection (https)")));
    }

    void redirectsAreFollowedOnlyWithinTheirOrigin_data()
    {
        QTest::addColumn<QString>("resource"); // what is redirected: "feed" or "package"
        QTest::addColumn<bool>("secure");      // the feed's and package's server speaks https
        QTest::addColumn<QString>("target");   // "same origin", "plain http", "another port"
        QTest::addColumn<bool>("followed");

        QTest::newRow("https feed within its origin") << "feed" << true << "same origin" << true;
        QTest::newRow("https feed to plain http") << "feed" << true << "plain http" << false;
        QTest::newRow("https feed to another port") << "feed" << true << "another port" << false;
        // Even plain http kept on loopback is refused when only the port changes, because the
        // origin includes the port.
        QTest::newRow("http feed on loopback to another port") << "feed" << false << "another port" << false;
        QTest::newRow("https package within its origin") << "package" << true << "same origin" << true;
        QTest::newRow("https package to plain http") << "package" << true << "plain http" << false;
        QTest::newRow("https package to another port") << "package" << true << "another port" << false;
    }
    void redirectsAreFollowedOnlyWithinTheirOrigin()
    {
        QFETCH(QString, resource);
        QFETCH(bool, secure);
        QFETCH(QString, target);
        QFETCH(bool, followed);
        // The second server speaks https only for an https target on another port; a plain-http
        // target stays plain, so following it would drop the secure connection.
        ScriptedServer origin(secure ? &m_certificate : nullptr);
        ScriptedServer elsewhere(target == QLatin1String("another port") && secure ? &m_certificate : nullptr);
        QVERIFY(origin.isListening() && elsewhere.isListening());
        // Same origin points the redirect back to the origin server's own /moved; every other
        // target points it to the second server.
        const QString moved = (target == QLatin1String("same origin") ? origin : elsewhere).url(QStringLiteral("/moved"));
        const QString packagePath = QStringLiteral("/korvane-1.1.0.deb");
        // The feed always names the package on the origin, so only the redirect under test can
        // lead anywhere else.
        const QByteArray feed = feedFor(origin.url(packagePath));
        ScriptedServer &movedTo = target == QLatin1String("same origin") ? origin : elsewhere;
        if (resource == QLatin1String("feed")) {
            origin.serve(QStringLiteral("/appcast.xml"), Script::redirect(302, moved));
            movedTo.serve(QStringLiteral("/moved"), Script::complete(feed, "application/rss+xml"));
            // Served so that a followed feed redirect can go on to a full install.
            origin.serve(packagePath, Script::complete(TestUpdate::package()));
        } else {
            origin.serve(QStringLiteral("/appcast.xml"), Script::complete(feed, "application/rss+xml"));
            origin.serve(packagePath, Script::redirect(307, moved));
            movedTo.serve(QStringLiteral("/moved"), Script::complete(TestUpdate::package()));
        }
        const UpdaterConfiguration config =
            configurationFor(QUrl(origin.url(QStringLiteral("/appcast.xml"))), QStringLiteral("1.0.0"));

        // The same reason for feed and package; only the start of the message differs.
        const QString refused = QStringLiteral("the server redirected it to another address");
        if (followed) {
            makeUpdater(config);
            QVERIFY(checkUntil(Kind::UpdateFound));
            m_driver->choose(UpdateChoice::Install);
            // Either event ends the wait, and an error then fails the test with its own text.
            QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::InstallResult) || m_driver->has(Kind::Error), 15000);
            if (const auto *error = m_driver->last(Kind::Error))
                QFAIL(qPrintable(error->text));
            QCOMPARE(m_installer->calls.size(), 1);
            QCOMPARE(m_installer->calls.constFirst().content, TestUpdate::package());
            // Proves the redirect was actually followed rather than the original path being
            // answered.
            QVERIFY(origin.requestedPaths().contains(QStringLiteral("/moved")));
        } else if (resource == QLatin1String("feed")) {
            makeUpdater(config);
            QVERIFY(checkUntil(Kind::Error));
            QCOMPARE(m_driver->last(Kind::Error)->text, feedFailure(refused));
        } else {
            QCOMPARE(installRefusal(config), packageFailure(refused));
        }
        // Checked in every row: even a followed same-origin redirect must not touch the second
        // server.
        QCOMPARE(elsewhere.requestedPaths(), QStringList()); // nothing reached another origin
    }

    // One byte every 100 ms keeps the idle time-out (10 s) from ever firing: only the overall
    // deadline (1 s here) ends the transfer.
    void slowTransferEndsAtItsDeadline_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<bool>("userInitiated");
        // A check the user started shows its time-out; an automatic one must end without showing
        // anything.
        QTest::newRow("feed, a check the user started") << "feed" << true;
        QTest::newRow("feed, an automatic check") << "feed" << false;
        QTest::newRow("package") << "package" << true;
    }
    void slowTransferEndsAtItsDeadline()
    {
        QFETCH(QString, resource);
        QFETCH(bool, userInitiated);
        ScriptedServer server;
        Script slow;
        slow.headers = {{"Content-Type", "application/octet-stream"}};
        // 600 bytes at one every 100 ms would take a minute, far past the 1 s deadline.
        slow.body = QByteArray(600, 'x');
        // Nothing is sent at once; the trickle starts with the first byte.
        slow.atOnce = 0;
        slow.trickleMs = 100;
        const QString packagePath = QStringLiteral("/korvane-1.1.0.deb");
        if (resource == QLatin1String("feed")) {
            server.serve(QStringLiteral("/appcast.xml"), slow);
        } else {
            // The feed announces the slow body's exact length, so the package is not refused for
            // its size before the deadline.
            server.serve(QStringLiteral("/appcast.xml"), Script::complete(feedFor(server.url(packagePath), slow.body.size())));
            server.serve(packagePath, slow);
        }
        UpdaterConfiguration config = configurationFor(QUrl(server.url(QStringLiteral("/appcast.xml"))), QStringLiteral("1.0.0"));
        // Both deadlines drop to 1 s while the idle time-out keeps its default.
        config.feedDeadlineMs = 1000;
        config.packageDeadlineMs = 1000;
        const QString timedOut = QStringLiteral("the server did not answer in time");

        QElapsedTimer clock;
        clock.start();
        if (resource == QLatin1String("package")) {
            QCOMPARE(installRefusal(config), packageFailure(timedOut));
            m_driver->acknowledge();
        } else if (userInitiated) {
            makeUpdater(config);
            QVERIFY(checkUntil(Kind::Error));
            QCOMPARE(m_driver->last(Kind::Error)->text, feedFailure(timedOut));
            QVERIFY(!m_updater->canCheckForUpdates()); // until the user has read it
            m_driver->acknowledge();
        } else {
            makeUpdater(config);
            QVERIFY(backgroundCheckEndsSilently());
        }
        // 8 s is below the 10 s idle time-out, so passing shows that the deadline, not idleness,
        // ended the transfer.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_updater->canCheckForUpdates()); // "Check for Updates…" is enabled again
    }

    // The connection stays open after the bytes sent: only a check made as they arrive ends the
    // transfer before the idle time-out (10 s). Where they pass the bound, they come one by one
    // (10 ms apart), so that no single read holds more than the bound.
    void packageIsCutOffAsSoonAsItPassesTheLengthAnnounced_data()
    {
        QTest::addColumn<QByteArray>("contentLength"); // empty: none
        QTest::addColumn<int>("bytesSent");            // beyond which nothing comes
        QTest::addColumn<int>("atOnce");               // the rest one by one

        // For a package of N bytes, the first row sends N+50 bytes, N-10 at once and 60 one by
        // one, with no Content-Length. The second announces 10×N and sends 10 bytes.
        const int length = int(TestUpdate::package().size());
        QTest::newRow("more bytes than the feed announced, no Content-Length") << QByteArray() << length + 50 << length - 10;
        // Only 10 bytes arrive and the connection stays open, so a refusal within 8 s can only
        // rest on the announced Content-Length.
        QTest::newRow("a larger Content-Length and a few bytes") << QByteArray::number(length * 10) << 10 << 10;
    }
    void packageIsCutOffAsSoonAsItPassesTheLengthAnnounced()
    {
        QFETCH(QByteArray, contentLength);
        QFETCH(int, bytesSent);
        QFETCH(int, atOnce);
        ScriptedServer server;
        const QString packagePath = QStringLiteral("/korvane-1.1.0.deb");
        server.serve(QStringLiteral("/appcast.xml"), Script::complete(feedFor(server.url(packagePath))));
        Script oversized;
        // The real package followed by filler, cut to bytesSent, so the first bytes match the
        // package and only the length gives it away.
        oversized.body = (TestUpdate::package() + QByteArray(bytesSent, 'x')).left(bytesSent);
        oversized.atOnce = atOnce;
        oversized.trickleMs = 10;
        oversized.close = false;
        if (!contentLength.isEmpty())
            oversized.headers = {{"Content-Length", contentLength}};
        server.serve(packagePath, oversized);
        UpdaterConfiguration config = configurationFor(QUrl(server.url(QStringLiteral("/appcast.xml"))), QStringLiteral("1.0.0"));

        QElapsedTimer clock;
        clock.start();
        // The feed announces the package's own length, so the extra bytes count as damage to the
        // download, not as a failed transfer.
        QCOMPARE(installRefusal(config),
                 QStringLiteral("The downloaded update is damaged: its size does not match the update information. "
                                "It was deleted and nothing was installed."));
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    }

    void feedIsCutOffAsSoonAsItPassesItsBound_data()
    {
        QTest::addColumn<QByteArray>("contentLength"); // empty: none
        QTest::addColumn<int>("bytesSent");
        QTest::addColumn<int>("atOnce");
        // 300 bytes against a bound of 200: 150 come at once and the rest one per 10 ms, so the
        // bound is passed at the 201st byte, part way through the trickle.
        QTest::newRow("streamed without a Content-Length") << QByteArray() << 300 << 150;
        // A Content-Length of 5000 passes the bound on the header alone; the 10 bytes sent never
        // reach it.
        QTest::newRow("a Content-Length above the bound and a few bytes") << QByteArray("5000") << 10 << 10;
    }
    void feedIsCutOffAsSoonAsItPassesItsBound()
    {
        QFETCH(QByteArray, contentLength);
        QFETCH(int, bytesSent);
        QFETCH(int, atOnce);
        ScriptedServer server;
        Script endless;
        endless.body = QByteArray(bytesSent, ' ');
        endless.atOnce = atOnce;
        endless.trickleMs = 10;
        endless.close = false;
        if (!contentLength.isEmpty())
            endless.headers = {{"Content-Length", contentLength}};
        server.serve(QStringLiteral("/appcast.xml"), endless);
        UpdaterConfiguration config = configurationFor(QUrl(server.url(QStringLiteral("/appcast.xml"))), QStringLiteral("1.0.0"));
        config.maxFeedBytes = 200;
        makeUpdater(config);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(checkUntil(Kind::Error));
        QCOMPARE(m_driver->last(Kind::Error)->text, feedFailure(QStringLiteral("the feed is larger than 200 bytes")));
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    }

    void packageBeyondTheCapIsNotFetched()
    {
        ScriptedServer server;
        const QString packagePath = QStringLiteral("/korvane-1.1.0.deb");
        // The feed announces 501 bytes against a cap of 500, so the package is refused from the
        // feed before any download.
        server.serve(QStringLiteral("/appcast.xml"), Script::complete(feedFor(server.url(packagePath), 501)));
        server.serve(packagePath, Script::complete(QByteArray(501, 'x')));
        UpdaterConfiguration config = configurationFor(QUrl(server.url(QStringLiteral("/appcast.xml"))), QStringLiteral("1.0.0"));
        config.maxPackageBytes = 500;
        QCOMPARE(installRefusal(config), packageFailure(QStringLiteral("at 501 bytes it is larger than the 500 bytes an update may have")));
        // Only the feed was requested; the package path was never fetched.
        QCOMPARE(server.requestedPaths(), QStringList{QStringLiteral("/appcast.xml")});
    }

    void withoutAPublicKeyNoPackageIsFetched()
    {
        ScriptedServer server;
        const QString packagePath = QStringLiteral("/korvane-1.1.0.deb");
        server.serve(QStringLiteral("/appcast.xml"), Script::complete(feedFor(server.url(packagePath))));
        server.serve(packagePath, Script::complete(TestUpdate::package()));
        UpdaterConfiguration config = configurationFor(QUrl(server.url(QStringLiteral("/appcast.xml"))), QStringLiteral("1.0.0"));
        // With no key nothing could be verified, so the install stops before downloading, as the
        // request list shows.
        config.publicKey.clear();
        QCOMPARE(installRefusal(config),
                 QStringLiteral("The update could not be verified: this copy of Korvane has no valid key to check updates "
                                "with. Nothing was installed."));
        QCOMPARE(server.requestedPaths(), QStringList{QStringLiteral("/appcast.xml")});
    }
};

QTEST_MAIN(TestUpdateTransfers)
#include "tst_update_transfers.moc"
