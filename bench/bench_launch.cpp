// Launch to the log-in window's first paint, and the peak memory after logging in with the
// map shown, each held against a bare Qt Widgets window with one label in the same run
// (targets: launch within 1.5x, memory within 2x of the bare window).
//
// Each measurement is a fresh process: this program runs itself as the child
// (`bench_launch --child bare|app|app-logged-in`), which reports on its standard output.
// Run it inside scripts/with-test-env.sh (a keyring and NetworkManager's D-Bus API) with
// KORVANE_BINARY_DIR set to the build folder, so that the stand-in service can be started:
//   KORVANE_BINARY_DIR=$PWD/build/release scripts/with-test-env.sh build/release/bench/bench_launch
#include "core/controllers/KorvaneController.h"
#include "core/controllers/LoginController.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/StandinProcess.h"
#include "ui/AppDelegate.h"
#include "ui/KorvaneApp.h"
#include "ui/VPNMainView.h"
#include "ui/map/MapView.h"
#include "updater/Updater.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

long peakRssKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Calls `then` once, after the first paint of a widget that `matches`.
class FirstPaint : public QObject
{
public:
    FirstPaint(std::function<bool(QObject *)> matches, std::function<void()> then)
        : m_matches(std::move(matches)), m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && m_matches(watched)) {
            m_done = true;
            // Report after the paint has finished.
            QTimer::singleShot(0, qApp, m_then);
        }
        return false;
    }

private:
    std::function<bool(QObject *)> m_matches;
    std::function<void()> m_then;
    bool m_done = false;
};

// The next child starts logged out, as a first launch does.
void eraseAccount()
{
    for (const char *key : {"token", "email", "password", "server", "vpnUsername", "vpnPassword"})
        Preferences::defaultKeychain().remove(QString::fromLatin1(key), true);
}

void report(const char *what, long value)
{
    std::printf("%s %ld\n", what, value);
    std::fflush(stdout);
}

int runChild(int argc, char **argv, const char *mode)
{
    QApplication application(argc, argv);
    if (std::strcmp(mode, "bare") == 0 || std::strcmp(mode, "bare-memory") == 0) {
        QLabel label(QStringLiteral("Korvane"));
        FirstPaint painted([&](QObject *o) { return o == &label; }, [&] {
            report("painted", 0);
            report("peak-rss-kb", peakRssKilobytes());
            QApplication::quit();
        });
        label.show();
        return QApplication::exec();
    }

    const QByteArray bundle = qgetenv("KORVANE_BENCH_BUNDLE");
    if (bundle.isEmpty() || !BundleSettings::load(QString::fromLocal8Bit(bundle))) {
        std::fprintf(stderr, "bench_launch: run the children through the benchmark (no bundle settings)\n");
        return 1;
    }
    // The stand-in's feed offers an update whose window is part of neither measurement.
    UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
    UserDefaults::standard().synchronize();
    KorvaneApp app;
    app.appDelegate()->applicationWillFinishLaunching();

    if (std::strcmp(mode, "app") == 0) {
        FirstPaint painted([](QObject *o) { return o->inherits("LoginView"); }, [] {
            report("painted", 0);
            QApplication::quit();
        });
        app.body();
        return QApplication::exec();
    }

    // Logged in, with the map shown and the regions drawn on it.
    Preferences::setCompactView(false);
    FirstPaint loginShown([](QObject *o) { return o->inherits("LoginView"); }, [] {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *login = w->findChild<LoginController *>(); login && w->inherits("LoginView")) {
                login->loginPressed(QStringLiteral("demo@korvane.io"), QStringLiteral("korvane-demo"));
                return;
            }
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::allWidgets()) {
            auto *main = qobject_cast<VPNMainView *>(w);
            if (main && main->isVisible()) {
                auto *ctrl = main->findChild<KorvaneController *>();
                if (ctrl && !ctrl->regions().isEmpty() && main->findChild<MapView *>()) {
                    poll.stop();
                    main->window()->repaint();
                    report("peak-rss-kb", peakRssKilobytes());
                    eraseAccount();
                    QApplication::quit();
                    return;
                }
            }
        }
    });
    poll.start(20);
    QTimer::singleShot(20000, [] {
        std::fprintf(stderr, "bench_launch: the main screen with its map did not appear\n");
        QApplication::exit(1);
    });
    app.body();
    return QApplication::exec();
}

// Runs this program as a child in `mode` and returns the value it reported for `key`, or -1.
long child(const char *mode, const char *key, double *seconds = nullptr)
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({QStringLiteral("--child"), QString::fromLatin1(mode)});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start();
    long value = -1;
    while (process.state() != QProcess::NotRunning || process.canReadLine()) {
        if (!process.canReadLine() && !process.waitForReadyRead(30000))
            break;
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith(key)) {
                if (seconds && !*seconds)
                    *seconds = timer.nsecsElapsed() / 1e9;
                value = line.mid(qstrlen(key) + 1).toLong();
            }
        }
    }
    process.waitForFinished(30000);
    return value;
}

// The stand-in service and a bundle file that points every service address at it (crash
// reports included: the handler is installed at launch, as in the application).
struct Service {
    StandinProcess standin;
    QTemporaryDir dir;

    bool start()
    {
        if (!standin.isRunning()) {
            std::fprintf(stderr, "bench_launch: %s\n", qPrintable(standin.errorString()));
            return false;
        }
        QString origin = standin.baseUrl();
        origin.chop(QStringLiteral("/api/").size());
        const QString bundle = dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("[Service]\nServerPath=%1/api/\nWebHost=%1\nSupportEmail=support@korvane.io\n"
                                  "[CrashReporting]\nEndpoint=%1/api/crash-reports\nEnabled=true\n"
                                  "[Updater]\nFeedURL=%1/appcast.xml\n")
                       .arg(origin)
                       .toUtf8());
        file.close();
        qputenv("KORVANE_BENCH_BUNDLE", bundle.toLocal8Bit());
        eraseAccount();
        return true;
    }
};

void launch(benchmark::State &state, const char *mode)
{
    for (auto _ : state) {
        double seconds = 0;
        if (child(mode, "painted", &seconds) < 0) {
            state.SkipWithError("the child did not paint");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void peakMemory(benchmark::State &state, const char *mode)
{
    long kilobytes = -1;
    for (auto _ : state) {
        kilobytes = child(mode, "peak-rss-kb");
        if (kilobytes < 0) {
            state.SkipWithError("the child reported no memory");
            return;
        }
    }
    state.counters["peak_rss_mb"] = kilobytes / 1024.0;
}

void BM_LaunchBareWindow(benchmark::State &state) { launch(state, "bare"); }
void BM_LaunchToLoginWindow(benchmark::State &state) { launch(state, "app"); }
void BM_PeakMemoryBareWindow(benchmark::State &state) { peakMemory(state, "bare-memory"); }
void BM_PeakMemoryLoggedInWithMap(benchmark::State &state) { peakMemory(state, "app-logged-in"); }

} // namespace

BENCHMARK(BM_LaunchBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LaunchToLoginWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PeakMemoryBareWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemoryLoggedInWithMap)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, argv[2]);
    QCoreApplication application(argc, argv);
    Service service;
    if (!service.start())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
