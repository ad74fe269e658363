/*
 * Tests crash reporting from both sides: a helper process that configures it from a bundle file
 * and then dies by a real fatal signal, and an in-process CrashReporter or CrashReportUploader
 * that sends the reports left behind to loopback servers. Each test builds a CrashFixture, whose
 * temporary folder holds both the bundle and the state home. runHelper hands that state home to
 * the helper as XDG_STATE_HOME, so the helper's reports land in the folder that files() and
 * onlyReport() read. Reports made in-process with sampleReport and writeFile use the same naming
 * as the handler's: seconds, a dash, a process id, then ".crash".
 */
#include "core/network/BundleSettings.h"
#include "crash/CrashHandler.h"
#include "crash/CrashReport.h"
#include "crash/CrashReportUploader.h"
#include "crash/CrashReporter.h"
#include "support/LoopbackServer.h"
#include "support/StandinProcess.h"
#include "support/StdoutCapture.h"
#include "support/StreamingServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// When true, fatalSignalLeavesExactlyOneReport also accepts a SIGABRT exit for a non-abort crash,
// provided stderr holds an AddressSanitizer message.
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

// Given to the helper twice, as its SECRET argument and as KORVANE_TEST_SECRET, so the helper
// keeps it on the heap, on the stack and in the environment as it dies. The tests then require it
// to be absent from the report file, its symbolised text, the upload form and the body that was
// sent.
const QByteArray secret = "hunter2-Secret-7f3a9c";

// Outcome of one helper run. pid stays 0 if the helper never started. If the helper is killed
// after the 60 s time-out, exitCode stays -1 and out and err stay empty, so any comparison made on
// them fails.
struct HelperRun {
    qint64 pid = 0;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A private state folder and bundle file for one test.
class CrashFixture
{
public:
    // QVERIFY can only return from the constructor. A failed temporary folder marks the running
    // test as failed, but the caller still goes on.
    CrashFixture() { QVERIFY(m_dir.isValid()); }

    // Passed to the helper as XDG_STATE_HOME; it is not created here.
    QString stateHome() const { return m_dir.filePath(QStringLiteral("state")); }
    // The folder the settings derive from the state home, matching the "https endpoint" data row,
    // where "/x/state" becomes "/x/state/korvane/crashes".
    QString folder() const { return stateHome() + QStringLiteral("/korvane/crashes"); }
    QString bundle() const { return m_dir.filePath(QStringLiteral("korvane-bundle.ini")); }

    // Writes the same Service group as the settings test, plus a CrashReporting group with the
    // given endpoint. With enabled false, disabledReportingTakesNoSignal expects the helper to
    // install nothing. Returns false only when the file cannot be opened.
    bool writeBundle(const QString &endpoint, bool enabled = true) const
    {
        QFile file(bundle());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write("[Service]\nServerPath=http://127.0.0.1:9/api/\n[CrashReporting]\nEndpoint=" + endpoint.toUtf8()
                   + "\nEnabled=" + (enabled ? "true" : "false") + "\n");
        return true;
    }

    // Runs the helper synchronously with the fixture's bundle as its first argument, which is the
    // helper's BUNDLE. It waits up to 60 s to start and another 60 s to finish.
    HelperRun runHelper(const QStringList &arguments) const
    {
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
        environment.insert(QStringLiteral("KORVANE_TEST_SECRET"), QString::fromLatin1(secret));
        // AddressSanitizer gives every thread an alternate signal stack of its own; without
        // that, a thread has only the one crash reporting gives it, as in a plain build.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Appends to any existing options with a ':' separator. For example, "detect_leaks=0"
        // becomes "detect_leaks=0:use_sigaltstack=0", and an empty value becomes just
        // "use_sigaltstack=0".
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           sanitizer + QLatin1String(sanitizer.isEmpty() ? "" : ":") + QStringLiteral("use_sigaltstack=0"));
        helper.setProcessEnvironment(environment);
        // Runs in the child after the fork and before exec. Settings made here therefore reach the
        // helper only, never the test process.
        helper.setChildProcessModifier([] {
            // No core files from the crashes the tests cause.
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            // Every file gets exactly the mode the code asks for.
            ::umask(0);
        });
        // KORVANE_CRASH_HELPER is the path of the helper executable, fixed at build time.
        helper.start(QStringLiteral(KORVANE_CRASH_HELPER), QStringList{bundle()} + arguments);
        HelperRun run;
        // The pid is kept only after a confirmed start. crashLoopNeverLeavesMoreThanTenReports
        // matches it against the "-<pid>.crash" ending of report names.
        if (helper.waitForStarted(60000))
            run.pid = helper.processId();
        // On time-out the helper is killed and reaped, and the partly filled HelperRun is returned
        // with status NormalExit and exitCode -1.
        if (!helper.waitForFinished(60000)) {
            helper.kill();
            helper.waitForFinished();
            return run;
        }
        run.status = helper.exitStatus();
        run.exitCode = helper.exitCode();
        run.out = helper.readAllStandardOutput();
        run.err = helper.readAllStandardError();
        return run;
    }

    // Hidden entries are included so that dot-files also count. Ordering by name puts reports with
    // equally long second counts into time order, which onlyTheNewestReportsAreKept relies on.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Yields an empty array unless the folder holds exactly one entry and it ends in ".crash". A
    // leftover ".crash.part" file or a second report therefore fails the caller's non-empty check.
    QByteArray onlyReport() const
    {
        const QStringList names = files();
        if (names.size() != 1 || !names.first().endsWith(QLatin1String(".crash")))
            return {};
        QFile file(QDir(folder()).filePath(names.first()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Creates the crash folder first, because nothing else creates it before a reporter runs.
    void writeFile(const QString &name, const QByteArray &content) const
    {
        QDir().mkpath(folder());
        QFile file(QDir(folder()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Settings for a reporter built inside the test process, bypassing the bundle. The folder and
    // version match what the helper would use; fields not set here keep CrashSettings' defaults.
    CrashSettings settings(const QUrl &endpoint) const
    {
        CrashSettings settings;
        settings.enabled = true;
        settings.endpoint = endpoint;
        settings.folder = folder();
        settings.version = QStringLiteral(KORVANE_VERSION);
        return settings;
    }

private:
    // Removed together with everything under it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// A complete report as the handler writes it, with frames in this test program.
QByteArray sampleReport(qint64 seconds)
{
    // Names this test program as the only module, spanning 0x0 to 0x100000000. The frames 0x1000
    // and 0x2000 therefore fall inside it and can be symbolised against a real ELF file.
    const QByteArray self = QCoreApplication::applicationFilePath().toUtf8();
    return QByteArray(CrashHandler::header) + "\nversion " KORVANE_VERSION "\ntime " + QByteArray::number(seconds)
        + "\nsignal 11 SIGSEGV\ncode 1\naddress 0x10\nframe 0x1000\nframe 0x2000\nmodule 0x0 0x100000000 " + self
        + "\nend\n";
}

// For example, 1700000000 gives "1700000000-1234.crash". The 1234 sits where the handler writes
// the crashing process's id.
QString reportName(qint64 seconds) { return QStringLiteral("%1-1234.crash").arg(seconds); }

// An http URL on 127.0.0.1 where nothing listens.
QUrl closedEndpoint()
{
    // Lets the system choose a free loopback port by listening on port 0, then closes the
    // listener. Connections to the returned URL are then refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/crash-reports").arg(port));
}

} // namespace

// Each slot is one test; a slot with a "_data" twin runs once per row of that table.
class TestCrashReporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Reads the bundle shipped in the build tree, located through KORVANE_BINARY_DIR. It checks
    // that the bundle enables reporting over https, carries this build's version and keeps at most
    // 10 reports.
    void shippedBundleSendsOverHttps()
    {
        const QString shipped = qEnvironmentVariable("KORVANE_BINARY_DIR") + QStringLiteral("/bundle/korvane-bundle.ini");
        QVERIFY(BundleSettings::load(shipped));
        const CrashSettings settings = CrashSettings::fromBundle();
        QVERIFY(settings.enabled);
        QCOMPARE(settings.endpoint.scheme(), QStringLiteral("https"));
        QCOMPARE(settings.version, QStringLiteral(KORVANE_VERSION));
        QCOMPARE(settings.maxReports, 10);
    }

    // The rows state the endpoint rules: https is accepted, and plain http only toward 127.0.0.1.
    // A remote http host, credentials in the URL or another scheme all yield an empty endpoint
    // while enabled stays true. The folder falls back to the home folder's .local/state when
    // XDG_STATE_HOME is empty or relative, as in "relative/state". With no CrashReporting group,
    // reporting is disabled.
    void settingsComeFromTheBundleAndTheStateFolder_data()
    {
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("folder");
        const QString home = QDir::homePath() + QStringLiteral("/.local/state/korvane/crashes");
        QTest::newRow("https endpoint") << QByteArray("Endpoint=https://crash.example.org/reports\nEnabled=true")
                                        << QByteArray("/x/state") << true << "https://crash.example.org/reports"
                                        << "/x/state/korvane/crashes";
        QTest::newRow("loopback over http") << QByteArray("Endpoint=http://127.0.0.1:8080/r\nEnabled=true") << QByteArray()
                                            << true << "http://127.0.0.1:8080/r" << home;
        QTest::newRow("remote host over http") << QByteArray("Endpoint=http://crash.example.org/r\nEnabled=true")
                                               << QByteArray("relative/state") << true << "" << home;
        QTest::newRow("credentials in the URL") << QByteArray("Endpoint=https://user:pw@crash.example.org/r\nEnabled=true")
                                                << QByteArray() << true << "" << home;
        QTest::newRow("other scheme") << QByteArray("Endpoint=ftp://crash.example.org/r\nEnabled=true") << QByteArray()
                                      << true << "" << home;
        QTest::newRow("disabled") << QByteArray("Endpoint=https://crash.example.org/r\nEnabled=false") << QByteArray()
                                  << false << "https://crash.example.org/r" << home;
        QTest::newRow("no group") << QByteArray() << QByteArray() << false << "" << home;
    }
    // Each row gets its own bundle, with or without the CrashReporting group, and XDG_STATE_HOME
    // is set only around fromBundle.
    void settingsComeFromTheBundleAndTheStateFolder()
    {
        QFETCH(QByteArray, group);
        QFETCH(QByteArray, stateHome);
        QFETCH(bool, enabled);
        QFETCH(QString, endpoint);
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("korvane-bundle.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nServerPath=http://127.0.0.1:9/api/\n");
        if (!group.isEmpty())
            file.write("[CrashReporting]\n" + group + "\n");
        file.close();
        QVERIFY(BundleSettings::load(file.fileName()));
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", stateHome);

        const CrashSettings settings = CrashSettings::fromBundle();

        // Restored before any QCOMPARE, because a failing comparison returns from the slot and
        // would otherwise leave the changed variable for later tests.
        qputenv("XDG_STATE_HOME", savedState);
        QCOMPARE(settings.enabled, enabled);
        QCOMPARE(settings.endpoint.toString(), endpoint);
        QCOMPARE(settings.folder, folder);
    }

    // The function column must appear in the symbolised stack. All three overflow rows expect
    // SIGSEGV, whether the stack that overflows is the main thread's, a QThread's or a pool
    // thread's.
    void fatalSignalLeavesExactlyOneReport_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("function");
        QTest::newRow("segmentation fault") << "segv" << SIGSEGV << "crashBySegmentationFault";
        QTest::newRow("bus error") << "bus" << SIGBUS << "crashByBusError";
        QTest::newRow("illegal instruction") << "ill" << SIGILL << "crashByIllegalInstruction";
        QTest::newRow("division by zero") << "fpe" << SIGFPE << "crashByDivisionByZero";
        QTest::newRow("abort") << "abort" << SIGABRT << "crashByAbort";
        QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "crashByStackOverflow";
        QTest::newRow("stack overflow on a QThread") << "thread-overflow" << SIGSEGV << "crashByStackOverflow";
        QTest::newRow("stack overflow on a pool thread") << "pool-overflow" << SIGSEGV << "crashByStackOverflow";
    }
    void fatalSignalLeavesExactlyOneReport()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(QString, function);
        CrashFixture fixture;
        QVERIFY(fixture.writeBundle(QStringLiteral("http://127.0.0.1:9/api/crash-reports")));
        // Taken before the run, so the report's time must lie between this value and the moment of
        // the check.
        const qint64 before = QDateTime::currentSecsSinceEpoch();

        const HelperRun run = fixture.runHelper({QStringLiteral("crash"), how});

        // The crash still ends the process by its signal, as the system would see it. Under
        // AddressSanitizer its own handler runs next (it was there first) and aborts.
        QCOMPARE(run.status, QProcess::CrashExit);
        // The ASan path is accepted only for signals other than SIGABRT. A real abort must still
        // exit with SIGABRT itself.
        if (underAddressSanitizer && run.exitCode == SIGABRT && signal != SIGABRT)
            QVERIFY2(run.err.contains("AddressSanitizer"), run.err.constData());
        else
            QCOMPARE(run.exitCode, signal);

        const QByteArray text = fixture.onlyReport();
        QVERIFY2(!text.isEmpty(), qPrintable(fixture.files().join(QLatin1Char(' '))));
        QString why;
        const std::optional<CrashReport> report = CrashReport::parse(text, &why);
        QVERIFY2(report, qPrintable(why));
        QCOMPARE(report->signal, signal);
        QCOMPARE(report->signalName, QString::fromLatin1(CrashHandler::signalName(signal)));
        QCOMPARE(report->version, QStringLiteral(KORVANE_VERSION));
        QVERIFY(report->time.toSecsSinceEpoch() >= before);
        QVERIFY(report->time.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch());
        // Only the segv crash has a known fault address, because the helper writes to 0x10.
        if (how == QLatin1String("segv"))
            QCOMPARE(report->address, std::optional<std::uint64_t>(0x10));
        QVERIFY(!report->frames.isEmpty());
        // The stack leads through the helper (the innermost frames of an abort are in the C
        // library), and the helper's symbol table names the function that crashed.
        const QString helper = QFileInfo(QStringLiteral(KORVANE_CRASH_HELPER)).canonicalFilePath();
        // A frame counts as the helper's when the module containing it resolves to the same
        // canonical file as the helper binary, so links in either path do not matter.
        const auto inHelper = [&](std::uint64_t frame) {
            const CrashReport::Module *module = report->moduleAt(frame);
            return module && QFileInfo(module->path).canonicalFilePath() == helper;
        };
        QVERIFY(std::any_of(report->frames.cbegin(), report->frames.cend(), inHelper));
        // For every crash except abort, the innermost recorded frame must be inside the helper.
        if (signal != SIGABRT)
            QVERIFY(inHelper(report->frames.first()));
        QVERIFY2(report->symbolised().contains(function), qPrintable(report->symbolised()));
    }

    // Covers a memory fault, an arithmetic fault and an abort.
    void previousHandlerStillRunsAfterTheReport_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::newRow("segmentation fault") << "segv" << SIGSEGV;
        QTest::newRow("division by zero") << "fpe" << SIGFPE;
        QTest::newRow("abort") << "abort" << SIGABRT;
    }
    // The helper installs previousHandler before crash reporting is configured. A normal exit with
    // status 42 and its "previous handler N" line on stdout therefore show the prior handler ran,
    // and onlyReport shows the report was still written first.
    void previousHandlerStillRunsAfterTheReport()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        CrashFixture fixture;
        QVERIFY(fixture.writeBundle(QStringLiteral("http://127.0.0.1:9/api/crash-reports")));

        const HelperRun run = fixture.runHelper({QStringLiteral("crash"), how, QStringLiteral("--previous-handler")});

        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 42);
        QVERIFY2(run.out.contains("previous handler " + QByteArray::number(signal)), run.out.constData());
        const std::optional<CrashReport> report = CrashReport::parse(fixture.onlyReport());
        QVERIFY(report);
        QCOMPARE(report->signal, signal);
    }

    // Because runHelper clears the umask in the child, the modes checked here are exactly those
    // the crash reporting code requested: 0600 for the report and 0700 for its folder.
    void reportIsReadableAndWritableByItsOwnerOnly()
    {
        CrashFixture fixture;
        QVERIFY(fixture.writeBundle(QStringLiteral("http://127.0.0.1:9/api/crash-reports")));

        const HelperRun run = fixture.runHelper({QStringLiteral("crash"), QStringLiteral("segv")});

        QCOMPARE(run.status, QProcess::CrashExit);
        const QStringList names = fixture.files();
        QCOMPARE(names.size(), 1);
        struct stat report{};
        QCOMPARE(::stat(QFile::encodeName(QDir(fixture.folder()).filePath(names.first())).constData(), &report), 0);
        QCOMPARE(report.st_mode & 07777, mode_t(0600));
        struct stat folder{};
        QCOMPARE(::stat(QFile::encodeName(fixture.folder()).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 07777, mode_t(0700));
    }

    // Every helper run only crashes and never sends, so reports pile up in the folder and only the
    // cap removes them.
    void crashLoopNeverLeavesMoreThanTenReports()
    {
        CrashFixture fixture;
        QVERIFY(fixture.writeBundle(QStringLiteral("http://127.0.0.1:9/api/crash-reports")));
        const auto reportOf = [&](qint64 pid) {
            const QString end = QStringLiteral("-%1.crash").arg(pid);
            const QStringList names = fixture.files();
            return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) { return name.endsWith(end); });
        };

        // Twelve crashes in a row, each before the reports of the last one could be sent.
        QList<qint64> crashed;
        for (int i = 0; i < 12; ++i) {
            const HelperRun run = fixture.runHelper({QStringLiteral("crash"), QStringLiteral("segv")});
            QCOMPARE(run.status, QProcess::CrashExit);
            crashed << run.pid;
            // The count rises with each crash until it reaches the cap. For example, after the
            // eleventh crash (i = 10) there are still 10 files, and the newest one among them must
            // be this run's.
            QCOMPARE(fixture.files().size(), std::min(i + 1, 10));
            QVERIFY2(reportOf(run.pid), qPrintable(fixture.files().join(QLatin1Char(' '))));
        }

        // The two oldest went first.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(reportOf(crashed[i]), i >= 2);
    }

    // Even with reporting disabled, the helper still dies by its signal, but no handler of crash
    // reporting writes anything.
    void disabledReportingTakesNoSignal()
    {
        CrashFixture fixture;
        QVERIFY(fixture.writeBundle(QStringLiteral("http://127.0.0.1:9/api/crash-reports"), false));

        const HelperRun run = fixture.runHelper({QStringLiteral("crash"), QStringLiteral("segv")});

        QCOMPARE(run.status, QProcess::CrashExit);
        QVERIFY(run.out.contains("crash reporting not installed"));
        QVERIFY(fixture.files().isEmpty());
    }

    // Checks all three forms a report takes: the raw file, the symbolised text, and the form built
    // for upload.
    void reportHoldsNothingSecretOfTheCrashingProcess()
    {
        CrashFixture fixture;
        QVERIFY(fixture.writeBundle(QStringLiteral("http://127.0.0.1:9/api/crash-reports")));

        const HelperRun run = fixture.runHelper({QStringLiteral("crash"), QStringLiteral("segv"), QString::fromLatin1(secret)});

        QCOMPARE(run.status, QProcess::CrashExit);
        const QByteArray text = fixture.onlyReport();
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains(secret));
        const std::optional<CrashReport> report = CrashReport::parse(text);
        QVERIFY(report);
        QVERIFY(!report->symbolised().contains(QString::fromLatin1(secret)));
        QVERIFY(!CrashReportUploader::formFor(*report).contains(secret));
    }

    // StandinProcess records each request it receives, with its path, status, parsed form and raw
    // body, and requests() returns them as JSON. The "start" command configures the reporter and
    // waits up to 60 s for sendingFinished; a time-out would end the helper with status 3.
    void nextStartSendsTheReportAndRemovesIt()
    {
        StandinProcess standin;
        QVERIFY2(standin.isRunning(), qPrintable(standin.errorString()));
        CrashFixture fixture;
        QVERIFY(fixture.writeBundle(standin.baseUrl() + QStringLiteral("crash-reports")));
        const HelperRun crashed = fixture.runHelper({QStringLiteral("crash"), QStringLiteral("segv"), QString::fromLatin1(secret)});
        QCOMPARE(crashed.status, QProcess::CrashExit);
        QCOMPARE(fixture.files().size(), 1);

        const HelperRun started = fixture.runHelper({QStringLiteral("start")});

        QCOMPARE(started.status, QProcess::NormalExit);
        QCOMPARE(started.exitCode, 0);
        // A report that was accepted is removed from the folder.
        QVERIFY(fixture.files().isEmpty());
        const QJsonArray requests = standin.requests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = requests.first().toObject();
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/api/crash-reports"));
        QCOMPARE(request.value(QStringLiteral("status")).toInt(), 201);
        const QJsonObject form = request.value(QStringLiteral("form")).toObject();
        QCOMPARE(form.value(QStringLiteral("signal")).toString(), QStringLiteral("SIGSEGV"));
        QCOMPARE(form.value(QStringLiteral("version")).toString(), QStringLiteral(KORVANE_VERSION));
        const QString report = form.value(QStringLiteral("report")).toString();
        QVERIFY2(report.contains(QLatin1String("crashBySegmentationFault")), qPrintable(report));
        // Nothing secret, and no folder of this machine: modules go by their file names.
        const QString body = request.value(QStringLiteral("body")).toString();
        QVERIFY(!body.contains(QString::fromLatin1(secret)));
        QVERIFY(!body.contains(QFileInfo(QStringLiteral(KORVANE_CRASH_HELPER)).absolutePath()));
        QVERIFY(!body.contains(QDir::homePath()));

        // A further start finds nothing to send.
        QCOMPARE(fixture.runHelper({QStringLiteral("start")}).exitCode, 0);
        QCOMPARE(standin.requests().size(), 1);
    }

    // Status 0 stands for an endpoint where nothing listens; the other rows are answers the server
    // actually gives.
    void reportStaysWhenTheEndpointFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("unavailable") << 503;
        QTest::newRow("refused") << 422;
        QTest::newRow("no server listening") << 0;
    }
    void reportStaysWhenTheEndpointFails()
    {
        QFETCH(int, status);
        LoopbackServer server;
        // For the row with status 0 this route goes unused, because the endpoint is the closed
        // one.
        server.respond(QStringLiteral("/api/crash-reports"), status ? status : 200, R"({"message":"no"})");
        const QUrl endpoint = status ? QUrl(server.baseUrl() + QStringLiteral("crash-reports")) : closedEndpoint();
        CrashFixture fixture;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        fixture.writeFile(reportName(now), sampleReport(now));
        StdoutCapture output;
        CrashReporter reporter(fixture.settings(endpoint));
        QSignalSpy finished(&reporter, &CrashReporter::sendingFinished);

        reporter.sendPending();

        QVERIFY(finished.wait(30000));
        // After a failed send the report stays in place unchanged, under its original name.
        QCOMPARE(fixture.files(), QStringList{reportName(now)});
        QVERIFY2(output.text().contains(QLatin1String("Crash report not sent")), qPrintable(output.text()));
        // Only when a server answered can the test check that exactly one post was made and that
        // it was not retried.
        if (status)
            QCOMPARE(server.requestsTo(QStringLiteral("/api/crash-reports")).size(), 1);
    }

    void uploadFollowsNoRedirectToAnotherOrigin_data()
    {
        QTest::addColumn<int>("status");
        // The target names where the Location header points. Only the row whose target stays in
        // the endpoint's own origin expects the redirect to be followed.
        QTest::addColumn<QString>("target"); // "same origin", "other host", "other port" or "off loopback"
        QTest::addColumn<bool>("followed");
        QTest::newRow("307 to another host") << 307 << "other host" << false;
        QTest::newRow("308 to another host") << 308 << "other host" << false;
        QTest::newRow("302 to another host") << 302 << "other host" << false;
        QTest::newRow("308 to another port") << 308 << "other port" << false;
        QTest::newRow("307 to plain http off loopback") << 307 << "off loopback" << false;
        QTest::newRow("301 to plain http off loopback") << 301 << "off loopback" << false;
        QTest::newRow("307 within the endpoint's origin") << 307 << "same origin" << true;
    }
    void uploadFollowsNoRedirectToAnotherOrigin()
    {
        QFETCH(int, status);
        QFETCH(QString, target);
        QFETCH(bool, followed);
        LoopbackServer endpoint;
        LoopbackServer other;
        other.setFallback({201, R"({"received":true})"});
        // A listener on an address of this machine off loopback, where nothing may arrive.
        QHostAddress outside;
        // The first IPv4 address of this machine that is neither loopback nor link-local.
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && !address.isLinkLocal()) {
                outside = address;
                break;
            }
        }
        QTcpServer offLoopback;
        // Only the "off loopback" row needs this listener; the other rows run even on a machine
        // with loopback alone.
        if (target == QLatin1String("off loopback") && (outside.isNull() || !offLoopback.listen(outside)))
            QSKIP("This machine has no address off loopback.");
        QSignalSpy connections(&offLoopback, &QTcpServer::newConnection);

        // By default the redirect stays on the endpoint's own server and reaches a route that
        // accepts the report.
        QByteArray location = endpoint.baseUrl().toUtf8() + "crash-reports-moved";
        if (target == QLatin1String("other host"))
            location = "http://localhost:" + QByteArray::number(other.port()) + "/api/crash-reports";
        else if (target == QLatin1String("other port"))
            location = other.baseUrl().toUtf8() + "crash-reports";
        else if (target == QLatin1String("off loopback"))
            location = "http://" + outside.toString().toUtf8() + ":" + QByteArray::number(offLoopback.serverPort())
                + "/api/crash-reports";
        // The status comes with an empty body, a closed connection and the Location header.
        endpoint.respond(QStringLiteral("/api/crash-reports"), {status, {}, "application/json", LoopbackServer::Ending::Close,
                                                                {{"Location", location}}});
        endpoint.respond(QStringLiteral("/api/crash-reports-moved"), 201, R"({"received":true})");
        CrashFixture fixture;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        fixture.writeFile(reportName(now), sampleReport(now));
        StdoutCapture output;
        CrashReporter reporter(fixture.settings(QUrl(endpoint.baseUrl() + QStringLiteral("crash-reports"))));
        QSignalSpy finished(&reporter, &CrashReporter::sendingFinished);

        reporter.sendPending();

        QVERIFY(finished.wait(30000));
        // In every row the endpoint itself must have been posted to exactly once.
        QCOMPARE(endpoint.requestsTo(QStringLiteral("/api/crash-reports")).size(), 1);
        // Neither the other server nor the off-loopback listener may have received any connection.
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(connections.size(), 0);
        QVERIFY(!offLoopback.hasPendingConnections());
        if (followed) {
            QVERIFY(fixture.files().isEmpty());
            QCOMPARE(endpoint.requestsTo(QStringLiteral("/api/crash-reports-moved")).size(), 1);
        } else {
            QCOMPARE(fixture.files(), QStringList{reportName(now)});
            QVERIFY2(output.text().contains(QLatin1String("Crash report not sent")), qPrintable(output.text()));
        }
    }

    // The rows give three ways a reply can fail to end. The first is an endless body without a
    // length, sent in 64 KiB chunks every millisecond. The second announces a length far beyond
    // the bound. The third is a declared body that trickles in one byte every 100 ms; with a short
    // deadline it must be cut short by time rather than by size. The reason is the text the
    // failure message must hold.
    void replyWithoutEndEndsThePostAndKeepsTheReport_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("shortDeadline");
        QTest::addColumn<QString>("reason");
        QTest::newRow("endless body without length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
            << QByteArray(64 * 1024, ' ') << 1 << false << "the reply is too large";
        QTest::newRow("announced length past the bound")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 99999999999\r\n\r\n")
            << QByteArray(" ") << 100 << false << "the reply is too large";
        QTest::newRow("a byte every 100 ms")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n")
            << QByteArray(" ") << 100 << true << "timed out";
    }
    void replyWithoutEndEndsThePostAndKeepsTheReport()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, chunk);
        QFETCH(int, interval);
        QFETCH(bool, shortDeadline);
        QFETCH(QString, reason);
        StreamingServer endpoint(head, chunk, interval);
        CrashFixture fixture;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        fixture.writeFile(reportName(now), sampleReport(now));
        StdoutCapture output;
        // The uploader is driven directly so that its limits can be changed before sending.
        CrashReportUploader uploader{QUrl(endpoint.url())};
        if (shortDeadline) {
            // A byte every 100 ms never trips the idle time-out; the deadline ends the post.
            CrashReportUploader::Limits limits = uploader.limits();
            limits.deadline = std::chrono::milliseconds(1500);
            uploader.setLimits(limits);
        }
        QSignalSpy finished(&uploader, &CrashReportUploader::finished);

        // The store's tidy(10) result is what gets sent.
        uploader.send(CrashReportStore(fixture.folder()).tidy(10));

        QVERIFY(finished.wait(30000));
        QCOMPARE(fixture.files(), QStringList{reportName(now)});
        QVERIFY2(output.text().contains(QStringLiteral("Crash report not sent (%1)").arg(reason)), qPrintable(output.text()));
        // The endpoint's answer is read only up to a small bound (plus what the sockets hold).
        QVERIFY(endpoint.sent() <= 64 * 1024 + 8 * 1024 * 1024);
    }

    // The body that was sent must equal formFor of the sample report, byte for byte. The post must
    // be multipart/form-data and carry no authorization header.
    void sentReportIsTheSymbolisedForm()
    {
        LoopbackServer server;
        server.respond(QStringLiteral("/api/crash-reports"), 201, R"({"received":true})");
        CrashFixture fixture;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        fixture.writeFile(reportName(now), sampleReport(now));
        CrashReporter reporter(fixture.settings(QUrl(server.baseUrl() + QStringLiteral("crash-reports"))));
        QSignalSpy finished(&reporter, &CrashReporter::sendingFinished);

        reporter.sendPending();

        QVERIFY(finished.wait(30000));
        QVERIFY(fixture.files().isEmpty());
        const QList<LoopbackServer::Request> requests = server.requestsTo(QStringLiteral("/api/crash-reports"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("POST"));
        QVERIFY(requests.first().header(QStringLiteral("Content-type")).value_or(QString()).startsWith(QLatin1String("multipart/form-data; boundary=")));
        QVERIFY(requests.first().namesOf(QStringLiteral("authorization")).isEmpty());
        QCOMPARE(requests.first().body, CrashReportUploader::formFor(*CrashReport::parse(sampleReport(now))));
    }

    // Each row puts one broken file beside a good report. "too large" appends maxSize newline
    // bytes, so the file exceeds CrashReport::maxSize. The ".crash.part" row stands for a file the
    // handler never finished.
    void brokenReportIsDiscardedAndTheOthersStillGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QByteArray good = sampleReport(1700000000);
        QTest::newRow("cut short") << "1700000001-1.crash" << good.left(good.size() / 2);
        QTest::newRow("empty") << "1700000001-1.crash" << QByteArray();
        QTest::newRow("binary garbage") << "1700000001-1.crash" << QByteArray("\x7f" "ELF\0\0\x01\xff\n\nend\n", 14);
        QTest::newRow("other header") << "1700000001-1.crash" << QByteArray(good).replace("korvane-crash-report 1", "korvane-crash-report 9");
        QTest::newRow("unknown signal") << "1700000001-1.crash" << QByteArray(good).replace("signal 11 SIGSEGV", "signal 9 SIGKILL");
        QTest::newRow("malformed frame") << "1700000001-1.crash" << QByteArray(good).replace("frame 0x1000", "frame 4096");
        QTest::newRow("unknown item") << "1700000001-1.crash" << QByteArray(good).replace("code 1", "bogus item");
        QTest::newRow("unfinished by the handler") << "1700000001-1.crash.part" << good;
        QTest::newRow("too large") << "1700000001-1.crash" << good + QByteArray(CrashReport::maxSize, '\n');
    }
    // The broken file must be removed and named in a "Crash report discarded" line, while the good
    // report is still sent in one post.
    void brokenReportIsDiscardedAndTheOthersStillGo()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        LoopbackServer server;
        server.respond(QStringLiteral("/api/crash-reports"), 201, R"({"received":true})");
        CrashFixture fixture;
        fixture.writeFile(name, content);
        fixture.writeFile(reportName(1700000000), sampleReport(1700000000));
        StdoutCapture output;
        CrashReporter reporter(fixture.settings(QUrl(server.baseUrl() + QStringLiteral("crash-reports"))));
        QSignalSpy finished(&reporter, &CrashReporter::sendingFinished);

        reporter.sendPending();

        // These checks come before the wait, so the broken file is already gone and reported by
        // the time sendPending returns.
        QVERIFY(!fixture.files().contains(name));
        QVERIFY2(output.text().contains(QLatin1String("Crash report discarded")), qPrintable(output.text()));
        QVERIFY(output.text().contains(name));
        QVERIFY(finished.wait(30000));
        QVERIFY(fixture.files().isEmpty());
        QCOMPARE(server.requestsTo(QStringLiteral("/api/crash-reports")).size(), 1);
    }

    // The module path is a named pipe, so it is no ELF file and yields no symbol. The expected
    // line still shows the frame index, its address, and the module's file name with an offset:
    // "#0 0x1000 pipe+0x1000".
    void moduleThatIsNoElfFileLeavesTheFrameUnnamed()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QByteArray text = sampleReport(1700000000);
        text.replace("module 0x0 0x100000000 " + QCoreApplication::applicationFilePath().toUtf8(),
                     "module 0x0 0x100000000 " + pipe.toUtf8());
        const std::optional<CrashReport> report = CrashReport::parse(text);
        QVERIFY(report);

        const QString symbolised = report->symbolised();

        QVERIFY2(symbolised.contains(QLatin1String("#0 0x1000 pipe+0x1000\n")), qPrintable(symbolised));
    }

    // Thirteen reports, one second apart, are sent to an endpoint that refuses connections, so
    // nothing leaves by upload. Only the cap of 10 removes the three oldest, and each of those is
    // named in the output.
    void onlyTheNewestReportsAreKept()
    {
        CrashFixture fixture;
        const qint64 first = 1700000000;
        for (int i = 0; i < 13; ++i)
            fixture.writeFile(reportName(first + i), sampleReport(first + i));
        StdoutCapture output;
        CrashReporter reporter(fixture.settings(closedEndpoint()));
        QSignalSpy finished(&reporter, &CrashReporter::sendingFinished);

        reporter.sendPending();

        QVERIFY(finished.wait(30000));
        QStringList newest;
        // Reports 3 to 12 are the ten newest. Name order equals time order here, because every
        // count of seconds has the same number of digits.
        for (int i = 3; i < 13; ++i)
            newest << reportName(first + i);
        QCOMPARE(fixture.files(), newest);
        for (int i = 0; i < 3; ++i)
            QVERIFY(output.text().contains(reportName(first + i)));
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop for the signal spies and
// the application file path used by sampleReport.
QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_crash_reporter.moc"
