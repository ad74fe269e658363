// Launch to the first paint of the log-in window, and the peak memory logged in with the main
// screen and its map, of the application as built (`korvane`), each held against a bare Qt
// Widgets window with one label (`bench_bare_window`, a separate program that links Qt
// Widgets alone). Goals: launch within 1.5x, memory within 2x of the bare window.
//
// Both programs run as users see them, on a display server: DISPLAY's, or a private Xvfb that
// this benchmark starts when DISPLAY is unset. Both are watched the same way, from outside:
// the first paint is the moment the first pixels of one of the program's windows reach the
// display server (the DAMAGE extension reports it), timed from the start of the process; the
// peak memory is the process's peak resident size (VmHWM) once its window has the expected size
// and nothing has been drawn in it for 1.5 s. Every measure is a fresh process; application and
// bare window alternate in pairs (30 pairs for the launch, 5 for the memory by default).
//
// The application logs in by itself with the stand-in service's demo account stored in the
// keychain, with compact view off (the map shown) and automatic update checks off. Run it
// inside the test environment (a keyring, NetworkManager's D-Bus API), from the build folder:
//   scripts/with-test-env.sh build/release/bench/bench_launch [launch pairs] [memory pairs]
// (KORVANE_BINARY_DIR, the build folder, defaults to the folder above this program's.)
#include "PairedRuns.h"

#include "core/store/Preferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/StandinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLaunchGoal = 1.5;
constexpr double kMemoryGoal = 2.0;
constexpr int kQuietMs = 1500;
constexpr int kTimeoutMs = 30000;
// The main screen with its map: 800 x 600 under the window's menu bar (the log-in screen is
// 800 x 500, the compact main screen 300 wide).
const QSize kMainScreen(800, 600);

void complain(const QString &what)
{
    std::fprintf(stderr, "bench_launch: %s\n", qPrintable(what));
}

// DISPLAY's display server, or a private Xvfb while this object lives.
class DisplayServer
{
public:
    ~DisplayServer()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                m_xvfb.kill();
        }
    }

    bool open()
    {
        m_name = qgetenv("DISPLAY");
        if (!m_name.isEmpty())
            return true;
        for (int n = 90; n < 200; ++n) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_xvfb.setStandardOutputFile(QProcess::nullDevice());
            m_xvfb.setStandardErrorFile(QProcess::nullDevice());
            m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                                  QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_xvfb.waitForStarted(5000)) {
                complain(QStringLiteral("Xvfb does not start: ") + m_xvfb.errorString());
                return false;
            }
            QElapsedTimer waited;
            waited.start();
            while (!QFile::exists(socket) && m_xvfb.state() == QProcess::Running && waited.elapsed() < 10000)
                m_xvfb.waitForFinished(50);
            if (QFile::exists(socket)) {
                m_name = QByteArray(":") + QByteArray::number(n);
                return true;
            }
            // Another server took the number meanwhile: try the next.
            if (m_xvfb.state() == QProcess::Running) {
                m_xvfb.kill();
                m_xvfb.waitForFinished(5000);
            }
        }
        complain(QStringLiteral("no free display number for Xvfb"));
        return false;
    }

    const QByteArray &name() const { return m_name; }

private:
    QProcess m_xvfb;
    QByteArray m_name;
};

// Watches the display server's top-level windows: which process each belongs to
// (_NET_WM_PID), when it was first and last drawn, and its size.
class WindowWatch
{
public:
    ~WindowWatch()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    bool open(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            complain(QStringLiteral("cannot connect to display ") + QString::fromLatin1(display));
            return false;
        }
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present) {
            complain(QStringLiteral("the display server has no DAMAGE extension"));
            return false;
        }
        m_damageEvent = damage->first_event;
        free(xcb_damage_query_version_reply(
            m_connection, xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        const char pidName[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof pidName - 1, pidName), nullptr);
        m_pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
        xcb_flush(m_connection);
        return true;
    }

    // Handles the display server's events for `ms` milliseconds at most.
    void pump(int ms)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                handle(event);
                free(event);
            }
            xcb_flush(m_connection);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || xcb_connection_has_error(m_connection))
                return;
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    }

    std::optional<Clock::time_point> firstDrawn(qint64 pid) const
    {
        std::optional<Clock::time_point> first;
        for (const Window &w : m_windows)
            if (w.pid == pid && w.drawn && (!first || w.first < *first))
                first = w.first;
        return first;
    }

    std::optional<Clock::time_point> lastDrawn(qint64 pid) const
    {
        std::optional<Clock::time_point> last;
        for (const Window &w : m_windows)
            if (w.pid == pid && w.drawn && (!last || w.last > *last))
                last = w.last;
        return last;
    }

    // The size of the largest drawn window of `pid`.
    QSize windowSize(qint64 pid)
    {
        QSize largest;
        for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
            if (it->pid != pid || !it->drawn)
                continue;
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, it.key()), nullptr);
            if (geometry && geometry->width * geometry->height > largest.width() * largest.height())
                largest = QSize(geometry->width, geometry->height);
            free(geometry);
        }
        return largest;
    }

private:
    struct Window {
        std::optional<qint64> pid;
        bool drawn = false;
        Clock::time_point first;
        Clock::time_point last;
    };

    void handle(xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (created->parent != m_root)
                return;
            // Watched from its creation on, before it can be mapped and drawn.
            xcb_damage_create(m_connection, xcb_generate_id(m_connection), created->window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            m_windows.insert(created->window, Window());
        } else if (type == XCB_DESTROY_NOTIFY) {
            m_windows.remove(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
        } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
            const auto now = Clock::now();
            const auto *damaged = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            // Cleared, so that the next drawing is reported too.
            xcb_damage_subtract(m_connection, damaged->damage, XCB_NONE, XCB_NONE);
            const auto found = m_windows.find(damaged->drawable);
            if (found == m_windows.end())
                return;
            Window &window = *found;
            if (!window.pid)
                window.pid = pidOf(damaged->drawable);
            if (!window.drawn)
                window.first = now;
            window.drawn = true;
            window.last = now;
        }
    }

    std::optional<qint64> pidOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<qint64> pid;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    uint8_t m_damageEvent = 0;
    QHash<xcb_window_t, Window> m_windows;
};

long peakResidentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One program to launch, with its environment.
struct Program {
    QString path;
    QProcessEnvironment environment;
    QString log;
};

// A fresh process of `program` on the watched display; stopped when this object goes.
class Run
{
public:
    Run(const Program &program, WindowWatch &watch)
        : m_watch(watch)
    {
        m_process.setProcessEnvironment(program.environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(program.log, QIODevice::Append);
        m_watch.pump(0);
        m_started = Clock::now();
        m_process.start(program.path, QStringList());
        if (!m_process.waitForStarted(10000))
            complain(program.path + QStringLiteral(": ") + m_process.errorString());
    }

    ~Run()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Milliseconds from the start to the first drawing in one of its windows; -1 when it
    // ends or draws nothing in time.
    double firstPaintMs()
    {
        return waitFor([&] { return m_watch.firstDrawn(pid()).has_value(); })
            ? std::chrono::duration<double, std::milli>(*m_watch.firstDrawn(pid()) - m_started).count()
            : -1;
    }

    // The peak resident size in MiB once a window has at least `size` (any size when empty)
    // and has not been drawn in for a while; -1 when that does not happen in time.
    double settledPeakMiB(QSize size)
    {
        const bool settled = waitFor([&] {
            const auto last = m_watch.lastDrawn(pid());
            if (!last || Clock::now() - *last < std::chrono::milliseconds(kQuietMs))
                return false;
            const QSize shown = m_watch.windowSize(pid());
            return shown.width() >= size.width() && shown.height() >= size.height();
        });
        const long kilobytes = settled ? peakResidentKilobytes(pid()) : -1;
        return kilobytes < 0 ? -1 : kilobytes / 1024.0;
    }

private:
    qint64 pid() const { return m_process.processId(); }

    template<typename Done>
    bool waitFor(Done done)
    {
        while (m_process.state() == QProcess::Running) {
            if (done())
                return true;
            if (Clock::now() - m_started > std::chrono::milliseconds(kTimeoutMs)) {
                complain(m_process.program() + QStringLiteral(": nothing of it shown in time"));
                return false;
            }
            m_watch.pump(20);
            m_process.waitForFinished(0);
        }
        complain(m_process.program() + QStringLiteral(" ended early"));
        return false;
    }

    WindowWatch &m_watch;
    QProcess m_process;
    Clock::time_point m_started;
};

// The stand-in service, and the application copied with its modules (in the folder the binary
// looks for them in, relative to its own) beside bundle settings that point every service
// address at it (the application reads them from its own folder).
struct Installation {
    StandinProcess standin;
    QTemporaryDir dir;
    QString application;

    bool make(const QString &binaryDir)
    {
        if (!standin.isRunning()) {
            complain(standin.errorString());
            return false;
        }
        QString origin = standin.baseUrl();
        origin.chop(QStringLiteral("/api/").size());
        const QString bin = dir.filePath(QStringLiteral("bin"));
        application = bin + QStringLiteral("/korvane");
        const QString built = binaryDir + QStringLiteral("/src/ui");
        if (!QDir().mkpath(bin) || !QFile::copy(built + QStringLiteral("/korvane"), application)) {
            complain(QStringLiteral("no application at ") + built + QStringLiteral("/korvane"));
            return false;
        }
        const QDir builtModules(built + QStringLiteral("/" KORVANE_MODULE_PATH));
        const QString modules = QDir::cleanPath(bin + QStringLiteral("/" KORVANE_MODULE_PATH));
        const QStringList moduleFiles = builtModules.entryList({QStringLiteral("korvane-*.so")}, QDir::Files);
        if (moduleFiles.isEmpty() || !QDir().mkpath(modules)) {
            complain(QStringLiteral("no modules at ") + builtModules.path());
            return false;
        }
        for (const QString &module : moduleFiles) {
            if (!QFile::copy(builtModules.filePath(module), modules + QLatin1Char('/') + module)) {
                complain(QStringLiteral("the module %1 cannot be copied").arg(module));
                return false;
            }
        }
        QFile bundle(bin + QStringLiteral("/korvane-bundle.ini"));
        if (!bundle.open(QIODevice::WriteOnly))
            return false;
        bundle.write(QStringLiteral("[Service]\nServerPath=%1/api/\nWebHost=%1\nSupportEmail=support@korvane.io\n"
                                    "[CrashReporting]\nEndpoint=%1/api/crash-reports\nEnabled=true\n"
                                    "[Updater]\nFeedURL=%1/appcast.xml\n")
                         .arg(origin)
                         .toUtf8());
        return true;
    }
};

void eraseAccount()
{
    for (const char *key : {"token", "email", "password", "server", "vpnUsername", "vpnPassword"})
        Preferences::defaultKeychain().remove(QString::fromLatin1(key), true);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int launchPairs = PairedRuns::pairs(argc, argv, 30);
    const int memoryPairs = PairedRuns::pairs(argc, argv, 5, 2);
    if (qEnvironmentVariableIsEmpty("KORVANE_BINARY_DIR"))
        qputenv("KORVANE_BINARY_DIR", QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).toLocal8Bit());
    const QString binaryDir = qEnvironmentVariable("KORVANE_BINARY_DIR");

    Installation installation;
    if (!installation.make(binaryDir))
        return 1;
    DisplayServer display;
    WindowWatch watch;
    if (!display.open() || !watch.open(display.name()))
        return 1;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString log = installation.dir.filePath(QStringLiteral("programs.log"));
    const Program korvane{installation.application, environment, log};
    const Program bare{binaryDir + QStringLiteral("/bench/bench_bare_window"), environment, log};
    std::printf("display %s; the programs' messages go to %s (kept when a measure fails)\n", display.name().constData(),
                qPrintable(log));

    // The stand-in's feed offers an update, whose window is part of neither measure.
    UserDefaults::standard().set(false, QStringLiteral("AutomaticallyChecksForUpdates"));
    UserDefaults::standard().synchronize();

    PairedRuns runs;
    // Logged out, as on a first launch: the log-in window. One untimed launch of each first
    // (the font cache is made on the first one).
    eraseAccount();
    Run(korvane, watch).firstPaintMs();
    Run(bare, watch).firstPaintMs();
    runs.measure("launch to the log-in window's first paint", "bare Qt Widgets window", "ms", launchPairs,
                 [&] { return Run(korvane, watch).firstPaintMs(); }, [&] { return Run(bare, watch).firstPaintMs(); },
                 kLaunchGoal);

    // Logged in by itself, with the map shown.
    Preferences::setCompactView(false);
    UserDefaults::standard().synchronize();
    Preferences::setEmail(QStringLiteral("demo@korvane.io"));
    Preferences::setPassword(QStringLiteral("korvane-demo"));
    runs.measure("peak memory logged in, main screen with the map", "bare Qt Widgets window", "MiB", memoryPairs,
                 [&] { return Run(korvane, watch).settledPeakMiB(kMainScreen); },
                 [&] { return Run(bare, watch).settledPeakMiB(QSize()); }, kMemoryGoal);
    eraseAccount();

    runs.printRatios();
    if (!runs.complete()) {
        // What the programs said stays for a look.
        installation.dir.setAutoRemove(false);
        return 1;
    }
    return 0;
}
