#include "TestUpdate.h"
#include "UpdaterFixture.h"
#include "core/controllers/Observe.h"
#include "platform/settings/UserDefaults.h"
#include "support/StandinProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Kind = RecordingUserDriver::Kind;

// The updater against the stand-in's feed and the packages signed at build time, with a
// recording user driver and a fake installer.
class TestUpdater : public QObject, private UpdaterFixture
{
    Q_OBJECT
private:
    // Started once for the whole case in initTestCase; only its feed changes from test to test.
    std::unique_ptr<StandinProcess> m_standin;
    // A fixed moment that serves as the updater's clock in tests that install one; init sets it
    // anew.
    QDateTime m_now;

    UpdaterConfiguration configuration(const QString &runningVersion)
    {
        return configurationFor(QUrl(m_standin->feedUrl()), runningVersion);
    }

    using UpdaterFixture::makeUpdater;
    // The shorthand most tests use. The using-declaration keeps the fixture's overload that takes
    // a whole configuration visible, since this one would otherwise hide it.
    Updater &makeUpdater(const QString &runningVersion = QStringLiteral("1.0.0"))
    {
        return makeUpdater(configuration(runningVersion));
    }

    // The architecture dpkg reports for this machine, used to build the expected refusal text; if
    // dpkg cannot run, the output and so the result are empty.
    static QString machineArchitecture()
    {
        QProcess dpkg;
        dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        dpkg.waitForFinished();
        return QString::fromLatin1(dpkg.readAllStandardOutput()).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_standin = std::make_unique<StandinProcess>();
        QVERIFY2(m_standin->isRunning(), qPrintable(m_standin->errorString()));
    }

    void init()
    {
        QVERIFY(m_standin->setFeed({}));
        setUpUpdater();
        m_now = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
    }

    void cleanup()
    {
        tearDownUpdater();
    }

    void checkComparesTheFeedWithTheRunningVersion_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("found");
        QTest::newRow("newer") << "1.1.0" << "1.0.0" << true;
        // Components compare as numbers, so 1.10 is newer than 1.9, although as text "1.10" sorts
        // before "1.9".
        QTest::newRow("newer by numeric component") << "1.10" << "1.9" << true;
        QTest::newRow("older") << "1.0.0" << "1.1.0" << false;
        QTest::newRow("equal") << "1.1.0" << "1.1.0" << false;
        // In the feed comparison 1.1 and 1.1.0 are equal, so nothing is offered; the package check
        // is stricter about the same pair.
        QTest::newRow("equal with fewer components") << "1.1" << "1.1.0" << false;
    }
    void checkComparesTheFeedWithTheRunningVersion()
    {
        QFETCH(QString, offered);
        QFETCH(QString, running);
        QFETCH(bool, found);
        QVERIFY(m_standin->setFeed(TestUpdate::feed({{offered}})));
        makeUpdater(running);
        // Every check the user starts shows Checking first, whatever it finds.
        QVERIFY(checkUntil(found ? Kind::UpdateFound : Kind::UpToDate));
        QCOMPARE(m_driver->kinds().constFirst(), Kind::Checking);
        if (found) {
            const auto *event = m_driver->last(Kind::UpdateFound);
            QCOMPARE(event->item.version, offered);
            // For UpdateFound, as for UpToDate, the event's text carries the running version.
            QCOMPARE(event->text, running);
            // Without automatic download, finding an update reads only the feed and fetches no
            // package.
            QVERIFY(!event->downloaded);
        } else {
            QCOMPARE(m_driver->last(Kind::UpToDate)->text, running);
        }
        QVERIFY(!m_driver->has(Kind::Error));
    }

    void installDownloadsVerifiesAndHandsThePackageToTheInstaller()
    {
        makeUpdater(QStringLiteral("1.0.0")); // the stand-in's own feed offers 1.1.0
        QVERIFY(checkUntil(Kind::UpdateFound));
        QCOMPARE(m_driver->last(Kind::UpdateFound)->item.releaseNotes,
                 QStringLiteral("<ul><li>Faster connection to the nearest region.</li><li>Fixes for the kill switch.</li></ul>"));
        m_driver->choose(UpdateChoice::Install);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::InstallResult), 15000);

        QCOMPARE(m_installer->calls.size(), 1);
        const FakePackageInstaller::Call &call = m_installer->calls.constFirst();
        // The package is saved in the updates folder of the cache, under its own file name.
        QCOMPARE(QFileInfo(call.path).absolutePath(), QDir(m_cache->filePath(QStringLiteral("updates"))).absolutePath());
        QCOMPARE(QFileInfo(call.path).fileName(), TestUpdate::packageName());
        // The file was still on disk when the installer was called, so nothing removed it before
        // the hand-over.
        QVERIFY(call.existed);
        QCOMPARE(call.content, TestUpdate::package());
        // Progress from 0 to the whole package, then the installer.
        const auto *progress = m_driver->last(Kind::DownloadProgress);
        QCOMPARE(progress->received, TestUpdate::package().size());
        QCOMPARE(progress->expected, TestUpdate::package().size());
        QVERIFY(m_driver->kinds().indexOf(Kind::DownloadProgress) < m_driver->kinds().indexOf(Kind::Installing));
        QCOMPARE(m_driver->last(Kind::InstallResult)->result.outcome, InstallResult::Outcome::Installed);
        // The result is still on screen, so no new check can start until it is acknowledged.
        QVERIFY(!m_updater->canCheckForUpdates());
        m_driver->acknowledge();
        QVERIFY(m_updater->canCheckForUpdates());
        QCOMPARE(cachedFiles(), QStringList{TestUpdate::packageName()}); // handed over, so kept
    }

    void damagedPackageIsDeletedAndNeverInstalled_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<QString>("expected");

        const qint64 length = TestUpdate::package().size();
        QByteArray signature = QByteArray::fromBase64(TestUpdate::signature().toLatin1());
        // Flipping one bit of the first byte gives a signature of the right form that does not
        // match.
        signature[0] = static_cast<char>(signature[0] ^ 0x01);
        const QString badSignature = QString::fromLatin1(signature.toBase64());
        const QString key = TestUpdate::publicKey();
        QTest::newRow("bad signature") << TestUpdate::feed({{QStringLiteral("1.1.0"), -1, badSignature}}) << key
                                       << "could not be verified: its signature does not match";
        // One byte more, or in the next row one byte less, than the real size is enough for a
        // refusal.
        QTest::newRow("declared longer") << TestUpdate::feed({{QStringLiteral("1.1.0"), length + 1}}) << key
                                         << "its size does not match";
        QTest::newRow("declared shorter") << TestUpdate::feed({{QStringLiteral("1.1.0"), length - 1}}) << key
                                          << "its size does not match";
        QTest::newRow("package missing") << TestUpdate::feed({{QStringLiteral("1.1.0"), -1, {}, QStringLiteral("@BASE_URL@/updates/absent.pkg")}})
                                         << key << "could not be downloaded: the server answered with HTTP 404";
    }
    void damagedPackageIsDeletedAndNeverInstalled()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, publicKey);
        QFETCH(QString, expected);
        QVERIFY(m_standin->setFeed(feed));
        UpdaterConfiguration config = configuration(QStringLiteral("1.0.0"));
        config.publicKey = publicKey;
        makeUpdater(config);
        QVERIFY(checkUntil(Kind::UpdateFound));
        m_driver->choose(UpdateChoice::Install);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::Error), 15000);
        const QString message = m_driver->last(Kind::Error)->text;
        QVERIFY2(message.contains(expected), qPrintable(message));
        // Never reaching Installing shows the refusal came before anything was handed over.
        QVERIFY(!m_driver->has(Kind::Installing));
        QVERIFY(m_installer->calls.isEmpty());
        QCOMPARE(cachedFiles(), QStringList()); // neither the package nor a part of it stays
        m_driver->acknowledge();
        QVERIFY(m_updater->canCheckForUpdates());
    }

    // Each package is genuinely signed with the update key; the signature alone does not say
    // which release it is, for which package or which machine.
    void signedPackageThatIsNotTheOfferedReleaseIsRefused_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("reason");

        // A genuinely signed older package is offered as 2.0.0, and only its control fields give
        // it away.
        QTest::newRow("an old release offered as a new one")
            << "korvane-0.9.0.deb" << "2.0.0" << "1.0.0" << "it holds version 0.9.0, not the offered 2.0.0";
        QTest::newRow("another package of the maker")
            << "korvane-dbgsym-1.1.0.deb" << "1.1.0" << "1.0.0" << "it is the package \"korvane-dbgsym\", not \"korvane\"";
        // The expected text is built from the test package's foreign architecture and the one dpkg
        // reports here, so it holds on any build machine.
        QTest::newRow("built for another machine")
            << "korvane-1.1.0-foreign.deb" << "1.1.0" << "1.0.0"
            << QStringLiteral("it is built for the architecture %1, and this computer's is %2")
                   .arg(TestUpdate::foreignArchitecture(), machineArchitecture());
        // The feed's order offers 1.1.0 over 1.1.0+b1; Debian's puts the rebuild after it.
        QTest::newRow("not newer than the running version by Debian's rules")
            << "korvane-1.1.0.deb" << "1.1.0" << "1.1.0+b1" << "its version 1.1.0 is not newer than this one, 1.1.0+b1";
    }
    void signedPackageThatIsNotTheOfferedReleaseIsRefused()
    {
        QFETCH(QString, package);
        QFETCH(QString, offered);
        QFETCH(QString, running);
        QFETCH(QString, reason);
        // The last field picks which of the build's signed packages the feed item points to.
        QVERIFY(m_standin->setFeed(TestUpdate::feed({{offered, -1, {}, {}, {}, package}})));
        // Every reason is wrapped in the same sentence used for a downloaded package that fails
        // its checks after download.
        QCOMPARE(installRefusal(configuration(running)),
                 QStringLiteral("The downloaded update could not be verified: %1. It was deleted and nothing was installed.")
                     .arg(reason));
        m_driver->acknowledge();
        QVERIFY(m_updater->canCheckForUpdates());
    }

    void packageForEveryArchitectureIsInstalled()
    {
        // A package built for architecture all passes the architecture check on any machine.
        const QString package = QStringLiteral("korvane-1.2.0-all.deb");
        QVERIFY(m_standin->setFeed(TestUpdate::feed({{QStringLiteral("1.2.0"), -1, {}, {}, {}, package}})));
        makeUpdater(QStringLiteral("1.0.0"));
        QVERIFY(checkUntil(Kind::UpdateFound));
        m_driver->choose(UpdateChoice::Install);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::InstallResult), 15000);
        QVERIFY(!m_driver->has(Kind::Error));
        QCOMPARE(m_installer->calls.size(), 1);
        // The installer receives this package's own bytes, not the default test package.
        QCOMPARE(m_installer->calls.constFirst().content, TestUpdate::package(package));
    }

    // The package's own information is read by dpkg-deb and dpkg; when they cannot tell, nothing
    // is installed, and a program that hangs is given up on.
    void packageWhoseInformationCannotBeReadIsRefused_data()
    {
        QTest::addColumn<QString>("dpkgDeb"); // "hangs": a program that never ends
        QTest::addColumn<QString>("dpkg");
        QTest::addColumn<QString>("reason");
        // Without dpkg-deb the control fields cannot be read at all.
        QTest::newRow("dpkg-deb missing") << "/nonexistent/dpkg-deb" << "dpkg" << "its package information could not be read";
        QTest::newRow("dpkg-deb hangs") << "hangs" << "dpkg" << "its package information could not be read";
        // Only a missing dpkg gets a reason of its own; a hanging dpkg is reported like a hanging
        // dpkg-deb, as unreadable package information.
        QTest::newRow("dpkg missing") << "dpkg-deb" << "/nonexistent/dpkg" << "the architecture of this computer could not be found";
        QTest::newRow("dpkg hangs") << "dpkg-deb" << "hangs" << "its package information could not be read";
    }
    void packageWhoseInformationCannotBeReadIsRefused()
    {
        QFETCH(QString, dpkgDeb);
        QFETCH(QString, dpkg);
        QFETCH(QString, reason);
        QTemporaryDir programs;
        const QString hangs = programs.filePath(QStringLiteral("hangs"));
        QFile script(hangs);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // exec makes sleep the script's own process, so no shell stays behind waiting for a child.
        script.write("#!/bin/sh\nexec sleep 60\n");
        script.close();
        // Only the owner may run it, which is enough for this test's own process.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        UpdaterConfiguration config = configuration(QStringLiteral("1.0.0"));
        config.inspectionPrograms.dpkgDeb = dpkgDeb == QLatin1String("hangs") ? hangs : dpkgDeb;
        config.inspectionPrograms.dpkg = dpkg == QLatin1String("hangs") ? hangs : dpkg;
        // Each inspection program gets 500 ms before it is given up on.
        config.inspectionTimeoutMs = 500;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(installRefusal(config),
                 QStringLiteral("The downloaded update could not be verified: %1. It was deleted and nothing was installed.")
                     .arg(reason));
        // Far below the script's 60 s sleep, so passing shows the hanging program was abandoned
        // rather than waited for.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // A fresh installation shows itself before any update: its first start checks nothing by
    // itself; the second start does.
    void firstStartRunsNoAutomaticCheck()
    {
        m_defaults->clear(); // automatic checks on by default, never started, never checked
        UpdaterConfiguration config = configuration(QStringLiteral("1.0.0")); // an update is offered
        config.clock = [this] { return m_now; };
        makeUpdater(config);
        QVERIFY(m_updater->automaticallyChecksForUpdates());
        // On a first start the first check is scheduled one interval, 24 hours, after now instead
        // of running at once.
        QCOMPARE(m_updater->nextScheduledCheckDate(), m_now.addSecs(24 * 3600));
        QSignalSpy canCheck(m_updater.get(), &Updater::canCheckForUpdatesChanged);
        // No change of canCheckForUpdates within 500 ms means no check started.
        QVERIFY(!canCheck.wait(500));
        QVERIFY(m_driver->events().isEmpty());
        QVERIFY(!m_updater->lastUpdateCheckDate());

        // The next run of the program reads the file again and checks at once.
        m_updater.reset();
        // Drops the cached settings so the next updater reads the file as a new run of the program
        // would.
        UserDefaults::resetStandardForTesting();
        QSettings file(UserDefaults::filePath(), QSettings::IniFormat);
        // The first start recorded itself in the settings file.
        QCOMPARE(file.value(QStringLiteral("UpdaterHasStartedBefore")).toBool(), true);
        makeUpdater(config);
        // On the second start the check is due at once.
        QCOMPARE(m_updater->nextScheduledCheckDate(), m_now);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::UpdateFound), 15000);
        // An automatic check shows no Checking event, only what it found.
        QCOMPARE(m_driver->kinds(), QList<Kind>{Kind::UpdateFound});
    }

    void userCheckWorksOnTheFirstStart()
    {
        m_defaults->clear();
        // A first start holds back only automatic checks; a check the user asks for runs at once.
        makeUpdater(QStringLiteral("1.0.0"));
        QVERIFY(m_updater->canCheckForUpdates());
        QVERIFY(checkUntil(Kind::UpdateFound));
        QCOMPARE(m_driver->kinds(), (QList<Kind>{Kind::Checking, Kind::UpdateFound}));
    }

    void feedProblemsAreReportedAsErrors_data()
    {
        QTest::addColumn<QByteArray>("feed");   // served by the stand-in; empty: leave its own
        QTest::addColumn<QString>("feedUrl");  // empty: the stand-in's; "closed": a port nobody listens on
        QTest::addColumn<qint64>("maxFeedBytes");
        QTest::addColumn<QString>("expected");

        // Each row names one failure and a fragment that the error text must contain. 1 << 20,
        // which is 1 MiB, is a bound that only the "too large" row replaces.
        QTest::newRow("malformed") << QByteArray("<rss version=\"2.0\"><channel><item>") << QString() << qint64(1 << 20)
                                   << "The update information could not be read: ";
        QTest::newRow("not a feed") << QByteArray("<html><body>Maintenance</body></html>") << QString() << qint64(1 << 20)
                                    << "is not an RSS feed";
        QTest::newRow("unreachable") << QByteArray() << QStringLiteral("closed") << qint64(1 << 20)
                                     << "The update information could not be downloaded: ";
        QTest::newRow("HTTP error") << QByteArray() << QStringLiteral("/nowhere.xml") << qint64(1 << 20)
                                    << "the server answered with HTTP 404";
        QTest::newRow("too large") << QByteArray() << QString() << qint64(200) << "the feed is larger than 200 bytes";
        // A file: URL is not accepted as a feed address, so the check fails without reading
        // anything.
        QTest::newRow("not a web address") << QByteArray() << QStringLiteral("file:///etc/hostname") << qint64(1 << 20)
                                           << "no valid update feed address";
    }
    void feedProblemsAreReportedAsErrors()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, feedUrl);
        QFETCH(qint64, maxFeedBytes);
        QFETCH(QString, expected);
        if (!feed.isEmpty())
            QVERIFY(m_standin->setFeed(feed));
        UpdaterConfiguration config = configuration(QStringLiteral("1.0.0"));
        config.maxFeedBytes = maxFeedBytes;
        QTcpServer closed;
        if (feedUrl == QLatin1String("closed")) {
            // Listening and then closing gives a local port that was just free, so connecting to
            // it is refused.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            config.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(port));
        } else if (feedUrl.startsWith(QLatin1Char('/'))) {
            config.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_standin->port()).arg(feedUrl));
        } else if (!feedUrl.isEmpty()) {
            config.feedUrl = QUrl(feedUrl);
        }
        makeUpdater(config);
        QVERIFY(checkUntil(Kind::Error));
        const QString message = m_driver->last(Kind::Error)->text;
        QVERIFY2(message.contains(expected), qPrintable(message));
        // A failed check is never also reported as up to date.
        QVERIFY(!m_driver->has(Kind::UpToDate));
        m_driver->acknowledge();
        QVERIFY(m_updater->canCheckForUpdates());
    }

    void silentServerTimesOut()
    {
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        UpdaterConfiguration config = configuration(QStringLiteral("1.0.0"));
        config.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(silent.serverPort()));
        // 300 ms without an answer ends the request.
        config.requestTimeoutMs = 300;
        makeUpdater(config);
        QVERIFY(checkUntil(Kind::Error));
        QVERIFY(m_driver->last(Kind::Error)->text.contains(QLatin1String("did not answer in time")));
    }

    void canCheckForUpdatesIsFalseWhileACheckRuns()
    {
        // Made without starting, so the value before start can be observed as well.
        makeUpdater(configuration(QStringLiteral("1.1.0")), false);
        QList<bool> seen;
        QObject context;
        // observe calls the lambda with the current value at once and then on each change, which
        // is why the list begins with false.
        observe(m_updater.get(), &Updater::canCheckForUpdates, &Updater::canCheckForUpdatesChanged, &context,
                [&seen](bool value) { seen.append(value); });
        QCOMPARE(seen, QList<bool>{false}); // not started yet
        m_updater->checkForUpdates();       // ignored before start
        QVERIFY(m_driver->events().isEmpty());

        m_updater->start();
        QCOMPARE(seen, (QList<bool>{false, true}));
        m_updater->checkForUpdates();
        QCOMPARE(seen, (QList<bool>{false, true, false}));
        m_updater->checkForUpdates(); // a second check while one runs does nothing
        QCOMPARE(m_driver->kinds().count(Kind::Checking), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::UpToDate), 15000);
        QVERIFY(!m_updater->canCheckForUpdates()); // the answer is still on screen
        m_driver->acknowledge();
        // The value turns true again only when the answer is acknowledged, and that also dismisses
        // it.
        QCOMPARE(seen, (QList<bool>{false, true, false, true}));
        QCOMPARE(m_driver->kinds().constLast(), Kind::Dismiss);
    }

    void cancellingTheCheckEndsIt()
    {
        makeUpdater();
        QSignalSpy finished(m_updater.get(), &Updater::checkFinished);
        m_updater->checkForUpdates();
        // Cancelling through the driver ends the check at once: checkFinished has already fired by
        // the next line.
        m_driver->cancel();
        QCOMPARE(finished.size(), 1);
        QVERIFY(m_updater->canCheckForUpdates());
        // The cancelled fetch reports nothing later.
        QVERIFY(!QTest::qWaitFor([&] { return m_driver->has(Kind::UpdateFound) || m_driver->has(Kind::Error); }, 300));
    }

    void settingsPersistAcrossRuns()
    {
        m_defaults->clear(); // a fresh installation
        makeUpdater();
        QCOMPARE(m_updater->automaticallyChecksForUpdates(), true);
        QCOMPARE(m_updater->automaticallyDownloadsUpdates(), false);

        QSignalSpy checks(m_updater.get(), &Updater::automaticallyChecksForUpdatesChanged);
        QSignalSpy downloads(m_updater.get(), &Updater::automaticallyDownloadsUpdatesChanged);
        // Each setter emits its own change signal once, with the new value as its argument.
        m_updater->setAutomaticallyChecksForUpdates(false);
        m_updater->setAutomaticallyDownloadsUpdates(true);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.constFirst().constFirst().toBool(), false);
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads.constFirst().constFirst().toBool(), true);

        // The next run reads the file again.
        m_updater.reset();
        UserDefaults::resetStandardForTesting();
        QSettings file(UserDefaults::filePath(), QSettings::IniFormat);
        // Both settings are stored in an INI file under these keys, where a new run finds them.
        QCOMPARE(file.value(QStringLiteral("AutomaticallyChecksForUpdates")).toBool(), false);
        QCOMPARE(file.value(QStringLiteral("AutomaticallyDownloadsUpdates")).toBool(), true);
        makeUpdater();
        QCOMPARE(m_updater->automaticallyChecksForUpdates(), false);
        QCOMPARE(m_updater->automaticallyDownloadsUpdates(), true);
    }

    void anotherWriterOfTheSettingIsAnnounced()
    {
        makeUpdater();
        QSignalSpy checks(m_updater.get(), &Updater::automaticallyChecksForUpdatesChanged);
        // A value written through UserDefaults alone, not through the updater, still reaches the
        // updater's change signal.
        UserDefaults::standard().set(true, QString(Updater::Keys::automaticallyChecksForUpdates));
        QCOMPARE(checks.size(), 1);
        QVERIFY(m_updater->automaticallyChecksForUpdates());
    }

    void automaticChecksRunAtMostOncePerInterval_data()
    {
        QTest::addColumn<int>("lastCheckHoursAgo"); // -1: never; negative below -1: in the future
        QTest::addColumn<bool>("dueNow");
        QTest::addColumn<int>("dueInHours");
        QTest::newRow("never checked") << -1 << true << 0;
        QTest::newRow("a day and an hour ago") << 25 << true << 0;
        QTest::newRow("exactly a day ago") << 24 << true << 0;
        QTest::newRow("an hour ago") << 1 << false << 23;
        QTest::newRow("23 hours ago") << 23 << false << 1;
        // A last check five hours in the future, as after the clock was set back, makes a check
        // due at once instead of postponing it.
        QTest::newRow("clock set back: last check ahead") << -5 << true << 0;
    }
    void automaticChecksRunAtMostOncePerInterval()
    {
        QFETCH(int, lastCheckHoursAgo);
        QFETCH(bool, dueNow);
        QFETCH(int, dueInHours);
        UserDefaults::standard().set(true, QString(Updater::Keys::automaticallyChecksForUpdates));
        if (lastCheckHoursAgo != -1) {
            // Stored as ISO text with milliseconds under the key the updater reads; 25 hours ago
            // is m_now minus 90000 s.
            UserDefaults::standard().set(m_now.addSecs(-3600LL * lastCheckHoursAgo).toString(Qt::ISODateWithMs),
                                         QString(Updater::Keys::lastUpdateCheckTime));
        }
        UpdaterConfiguration config = configuration(QStringLiteral("1.1.0")); // up to date: nothing to show
        config.clock = [this] { return m_now; };
        makeUpdater(config, false);
        QVERIFY(!m_updater->nextScheduledCheckDate()); // nothing before start
        QSignalSpy finished(m_updater.get(), &Updater::checkFinished);
        m_updater->start();
        if (dueNow) {
            QVERIFY(finished.wait(15000));
            QCOMPARE(m_updater->lastUpdateCheckDate(), m_now);
            // After a check the next one is one interval, 24 hours, later.
            QCOMPARE(m_updater->nextScheduledCheckDate(), m_now.addSecs(24 * 3600));
        } else {
            // Otherwise the check is due at the last check plus 24 hours: a check 1 hour ago makes
            // the next due in 23 hours.
            QCOMPARE(m_updater->nextScheduledCheckDate(), m_now.addSecs(3600LL * dueInHours));
            QVERIFY(m_updater->canCheckForUpdates()); // no check started
            QVERIFY(!finished.wait(200));
        }
        QVERIFY(m_driver->events().isEmpty()); // automatic checks that find nothing show nothing
    }

    void heldAutomaticCheckThatIsDueRunsOnRelease()
    {
        UserDefaults::standard().set(true, QString(Updater::Keys::automaticallyChecksForUpdates));
        UpdaterConfiguration config = configuration(QStringLiteral("1.0.0")); // an update is offered
        config.clock = [this] { return m_now; };
        makeUpdater(config, false);
        // Held before start: the schedule still works out the due date but runs nothing.
        m_updater->setScheduledChecksHeld(true);
        QSignalSpy canCheck(m_updater.get(), &Updater::canCheckForUpdatesChanged);
        m_updater->start();
        QCOMPARE(m_updater->nextScheduledCheckDate(), m_now); // due, but held
        QVERIFY(!canCheck.wait(300));
        QVERIFY(m_updater->canCheckForUpdates());
        QVERIFY(m_driver->events().isEmpty());

        // Releasing the hold runs the check that was due.
        m_updater->setScheduledChecksHeld(false);
        QVERIFY(QTest::qWaitFor([&] { return m_driver->has(Kind::UpdateFound); }, 15000));
    }

    void scheduledCheckRunsWhenTheIntervalHasPassed()
    {
        UserDefaults::standard().set(true, QString(Updater::Keys::automaticallyChecksForUpdates));
        // The config sets no clock, so the real time is used and the 1 s interval passes in real
        // time.
        UserDefaults::standard().set(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                                     QString(Updater::Keys::lastUpdateCheckTime));
        UpdaterConfiguration config = configuration(QStringLiteral("1.1.0"));
        config.checkIntervalSeconds = 1;
        makeUpdater(config);
        QSignalSpy finished(m_updater.get(), &Updater::checkFinished);
        QVERIFY(m_updater->canCheckForUpdates()); // not due at start
        // The first scheduled check comes about one interval after the last recorded one.
        QVERIFY(finished.wait(15000));
        QVERIFY(m_updater->lastUpdateCheckDate());
        QVERIFY(finished.wait(15000)); // and again one interval later
    }

    void turningAutomaticChecksOffStopsTheSchedule()
    {
        UserDefaults::standard().set(true, QString(Updater::Keys::automaticallyChecksForUpdates));
        UserDefaults::standard().set(m_now.toString(Qt::ISODateWithMs), QString(Updater::Keys::lastUpdateCheckTime));
        UpdaterConfiguration config = configuration(QStringLiteral("1.1.0"));
        config.clock = [this] { return m_now; };
        makeUpdater(config);
        QCOMPARE(m_updater->nextScheduledCheckDate(), m_now.addSecs(24 * 3600));
        m_updater->setAutomaticallyChecksForUpdates(false);
        // Turning checks off clears the schedule, and turning them on again counts from the stored
        // last check.
        QVERIFY(!m_updater->nextScheduledCheckDate());
        m_updater->setAutomaticallyChecksForUpdates(true);
        QCOMPARE(m_updater->nextScheduledCheckDate(), m_now.addSecs(24 * 3600));
    }

    void automaticCheckShowsNothingWhenTheFeedFails()
    {
        QVERIFY(m_standin->setFeed("not a feed"));
        UpdaterConfiguration config = configuration(QStringLiteral("1.0.0"));
        config.clock = [this] { return m_now; };
        makeUpdater(config);
        QVERIFY(backgroundCheckEndsSilently());
        QCOMPARE(m_updater->lastUpdateCheckDate(), m_now); // a failed check counts for the schedule
        QVERIFY(m_updater->canCheckForUpdates());
    }

    void skippedVersionIsNotOfferedByAutomaticChecks()
    {
        makeUpdater(QStringLiteral("1.0.0"));
        QVERIFY(checkUntil(Kind::UpdateFound));
        // Skipping stores the version offered and frees the updater at once.
        m_driver->choose(UpdateChoice::SkipThisVersion);
        QCOMPARE(m_updater->skippedVersion(), QStringLiteral("1.1.0"));
        QVERIFY(m_updater->canCheckForUpdates());

        m_driver->clear();
        // The automatic check finds the skipped 1.1.0 and shows nothing for it.
        QVERIFY(backgroundCheckEndsSilently());

        // The user can still ask for it.
        QVERIFY(checkUntil(Kind::UpdateFound));
        QCOMPARE(m_driver->last(Kind::UpdateFound)->item.version, QStringLiteral("1.1.0"));
        m_driver->choose(UpdateChoice::RemindMeLater);
        // Remind me later leaves the earlier skip in place.
        QCOMPARE(m_updater->skippedVersion(), QStringLiteral("1.1.0"));

        // A newer release is offered again automatically.
        QVERIFY(m_standin->setFeed(TestUpdate::feed({{QStringLiteral("1.1.0")}, {QStringLiteral("1.2.0")}})));
        m_driver->clear();
        // With 1.2.0 now in the feed, the newest item is offered automatically even though 1.1.0
        // is still skipped.
        m_updater->checkForUpdatesInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::UpdateFound), 15000);
        QCOMPARE(m_driver->last(Kind::UpdateFound)->item.version, QStringLiteral("1.2.0"));
    }

    void automaticDownloadOffersAVerifiedPackage()
    {
        makeUpdater(QStringLiteral("1.0.0"));
        m_updater->setAutomaticallyDownloadsUpdates(true);
        m_updater->checkForUpdatesInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::UpdateFound), 15000);
        QCOMPARE(m_driver->kinds(), QList<Kind>{Kind::UpdateFound}); // no progress shown in the background
        QVERIFY(m_driver->last(Kind::UpdateFound)->downloaded);
        QCOMPARE(cachedFiles(), QStringList{TestUpdate::packageName()});

        m_driver->choose(UpdateChoice::Install);
        // The verified file already in the cache goes to the installer at once.
        QCOMPARE(m_installer->calls.size(), 1); // at once, no second download
        QCOMPARE(m_installer->calls.constFirst().content, TestUpdate::package());
        QVERIFY(!m_driver->has(Kind::DownloadProgress));
    }

    void automaticDownloadThatFailsVerificationShowsNothing()
    {
        // A length 7 bytes off makes the background download fail its checks.
        QVERIFY(m_standin->setFeed(TestUpdate::feed({{QStringLiteral("1.1.0"), TestUpdate::package().size() + 7}})));
        makeUpdater(QStringLiteral("1.0.0"));
        m_updater->setAutomaticallyDownloadsUpdates(true);
        QVERIFY(backgroundCheckEndsSilently());
        // The failed download leaves nothing in the cache.
        QCOMPARE(cachedFiles(), QStringList());
    }

    void declinedDownloadedPackageIsNotKept()
    {
        makeUpdater(QStringLiteral("1.0.0"));
        m_updater->setAutomaticallyDownloadsUpdates(true);
        m_updater->checkForUpdatesInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::UpdateFound), 15000);
        QCOMPARE(cachedFiles().size(), 1);
        m_driver->choose(UpdateChoice::RemindMeLater);
        // Declining removes the downloaded file at once, without skipping the version.
        QCOMPARE(cachedFiles(), QStringList());
        QVERIFY(!m_updater->skippedVersion());
    }

    void installerOutcomeIsShown_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::newRow("folder opened") << int(InstallResult::Outcome::FolderOpened);
        QTest::newRow("cancelled") << int(InstallResult::Outcome::Cancelled);
        QTest::newRow("failed") << int(InstallResult::Outcome::Failed);
    }
    void installerOutcomeIsShown()
    {
        QFETCH(int, outcome);
        makeUpdater(QStringLiteral("1.0.0"));
        // The fake installer answers with the row's outcome and a fixed detail, and both reach the
        // driver unchanged.
        m_installer->answer = {InstallResult::Outcome(outcome), QStringLiteral("detail")};
        QVERIFY(checkUntil(Kind::UpdateFound));
        m_driver->choose(UpdateChoice::Install);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->has(Kind::InstallResult), 15000);
        QCOMPARE(int(m_driver->last(Kind::InstallResult)->result.outcome), outcome);
        QCOMPARE(m_driver->last(Kind::InstallResult)->result.detail, QStringLiteral("detail"));
        // A folder opened, a cancellation or a failure comes back as a result, not as an error.
        QVERIFY(!m_driver->has(Kind::Error));
    }

    void answerToAnEndedCheckIsIgnored()
    {
        makeUpdater(QStringLiteral("1.0.0"));
        QVERIFY(checkUntil(Kind::UpdateFound));
        m_driver->choose(UpdateChoice::RemindMeLater);
        m_driver->clear();
        QVERIFY(checkUntil(Kind::UpdateFound));
        // Both offers' reply callbacks can still be called after the first offer was answered.
        QCOMPARE(m_driver->allReplies().size(), 2);
        m_driver->allReplies().at(0)(UpdateChoice::SkipThisVersion); // the first offer, answered late
        // The late reply changes nothing: no version is skipped, and the second offer still keeps
        // the updater busy.
        QVERIFY(!m_updater->skippedVersion());
        QVERIFY(!m_updater->canCheckForUpdates()); // the second offer still waits
        m_driver->allReplies().at(1)(UpdateChoice::SkipThisVersion);
        QCOMPARE(m_updater->skippedVersion(), QStringLiteral("1.1.0"));
        QVERIFY(m_updater->canCheckForUpdates());
    }
};

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
