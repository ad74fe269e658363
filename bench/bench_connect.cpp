// Connect, from the controller's call to the tunnel reported connected, held against
// `nmcli connection up` of the same profile (goal: within 1.3x), over a real IKEv2 tunnel: the
// real NetworkManager with its strongSwan plugin and a strongSwan responder in network
// namespaces (tests/tunnel/tunnel-env.sh), the stand-in service on loopback and the session's
// keyring. Every connect is followed by the user's disconnect. Before the ratio it prints the
// timeline of the median application connect, so that the application's own share can be seen.
//
// It needs root (network namespaces). Run it as it is; it starts the tunnel environment with
// the stand-in around itself:
//   build/release/bench/bench_connect [pairs]      (30 unless given)
// The kill switch is off in both: the baseline has no block to raise.
#include "core/controllers/KorvaneController.h"
#include "core/controllers/LoginController.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/keychain/SecretServiceBackend.h"
#include "platform/vpn/NetworkManagerProfile.h"
#include "support/EraseStoredAccount.h"
#include "support/ScopedUserDefaults.h"
#include "support/ServiceBundle.h"

#include "PairedRuns.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - start).count();
}

// One step of the application's connect, stamped when it happened.
struct Event {
    Clock::time_point at;
    QString what;
};

class Timeline
{
public:
    void add(QString what)
    {
        const auto now = Clock::now();
        const std::lock_guard lock(m_mutex);
        if (m_recording)
            m_events.push_back({now, std::move(what)});
    }
    void start()
    {
        const std::lock_guard lock(m_mutex);
        m_events.clear();
        m_recording = true;
    }
    std::vector<Event> stop()
    {
        const std::lock_guard lock(m_mutex);
        m_recording = false;
        return std::move(m_events);
    }

private:
    std::mutex m_mutex;
    bool m_recording = false;
    std::vector<Event> m_events;
};

Timeline &timeline()
{
    static Timeline t;
    return t;
}

// The Secret Service, with every call stamped on the timeline when it returns.
class TimedKeychain final : public KeychainBackend
{
public:
    int copyMatching(const QString &service, const QString &account, Item *item) override
    {
        return stamped(QStringLiteral("keychain read ") + account, [&] { return m_real.copyMatching(service, account, item); });
    }
    int add(const QString &service, const QString &account, const QByteArray &data, QByteArray *reference) override
    {
        return stamped(QStringLiteral("keychain add ") + account, [&] { return m_real.add(service, account, data, reference); });
    }
    int update(const QString &service, const QString &account, const QByteArray &data) override
    {
        return stamped(QStringLiteral("keychain update ") + account, [&] { return m_real.update(service, account, data); });
    }
    int remove(const QString &service, const QString &account) override
    {
        return stamped(QStringLiteral("keychain remove ") + account, [&] { return m_real.remove(service, account); });
    }
    int copyData(const QByteArray &reference, QByteArray *data) override
    {
        return stamped(QStringLiteral("keychain read by reference (secret agent)"), [&] { return m_real.copyData(reference, data); });
    }
    void prepareDefaultCollection(std::function<void(int)> done) override { m_real.prepareDefaultCollection(std::move(done)); }
    void storeEach(const QString &service, const QList<Write> &writes, std::function<void(QList<int>)> done) override
    {
        QStringList accounts;
        for (const Write &write : writes)
            accounts.append(write.account);
        const auto begin = Clock::now();
        m_real.storeEach(service, writes, [begin, accounts, done = std::move(done)](const QList<int> &statuses) {
            timeline().add(QStringLiteral("keychain store %1 (%2 ms)")
                               .arg(accounts.join(QStringLiteral(", ")))
                               .arg(msSince(begin, Clock::now()), 0, 'f', 1));
            done(statuses);
        });
    }
    void copyMatchingEach(const QString &service, const QStringList &accounts, std::function<void(QList<Found>)> done) override
    {
        const auto begin = Clock::now();
        m_real.copyMatchingEach(service, accounts, [begin, accounts, done = std::move(done)](const QList<Found> &found) {
            timeline().add(QStringLiteral("keychain read %1 (%2 ms)")
                               .arg(accounts.join(QStringLiteral(", ")))
                               .arg(msSince(begin, Clock::now()), 0, 'f', 1));
            done(found);
        });
    }

private:
    int stamped(const QString &what, const std::function<int()> &call)
    {
        const auto begin = Clock::now();
        const int status = call();
        const double ms = msSince(begin, Clock::now());
        timeline().add(QStringLiteral("%1 (%2 ms)").arg(what).arg(ms, 0, 'f', 1));
        return status;
    }

    SecretServiceBackend m_real;
};

// While a connect or disconnect runs, standard output goes through a pipe read by a thread,
// which stamps each line the application prints ("addPersonalVPNConfigV2 called", "Add config:
// Start VPN", the status lines) and keeps them out of the report.
class PrintedLines
{
public:
    PrintedLines()
    {
        std::fflush(stdout);
        m_terminal = ::dup(STDOUT_FILENO);
        int fds[2];
        if (::pipe(fds) != 0)
            std::abort();
        m_readFd = fds[0];
        m_writeFd = fds[1];
        m_reader = std::thread([this] { read(); });
    }
    ~PrintedLines()
    {
        release();
        ::close(m_writeFd); // the pipe's last writer: the reader ends
        m_reader.join();
        ::close(m_readFd);
        ::close(m_terminal);
    }
    void capture()
    {
        std::fflush(stdout);
        ::dup2(m_writeFd, STDOUT_FILENO);
    }
    void release()
    {
        std::fflush(stdout);
        ::dup2(m_terminal, STDOUT_FILENO);
    }

private:
    void read()
    {
        QByteArray pending;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_readFd, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, n);
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                timeline().add(QStringLiteral("printed \"%1\"").arg(QString::fromUtf8(pending.left(end))));
                pending.remove(0, end + 1);
            }
        }
    }

    int m_terminal = -1;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::thread m_reader;
};

// Runs the event loop until `done` holds or `timeoutMs` passed; false on the time-out.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

bool fail(const char *what)
{
    std::fprintf(stderr, "bench_connect: %s\n", what);
    return false;
}

class Bench
{
public:
    explicit Bench(PrintedLines &printed) : m_printed(printed) {}

    // Logs the stand-in's demo account in and connects once to the responder's region, which
    // makes the profile (not measured), then disconnects.
    bool setUp()
    {
        if (!m_dir.isValid()
            || !loadServiceBundle(m_dir.filePath(QStringLiteral("korvane-bundle.ini")),
                                  qEnvironmentVariable("KORVANE_TUNNEL_STANDIN_URL") + QStringLiteral("/api/")))
            return fail("the bundle settings were not written");
        const Captured captured(m_printed);
        eraseStoredAccount();
        Preferences::setKillSwitch(false);

        LoginController login;
        login.loginPressed(QStringLiteral("demo@korvane.io"), QStringLiteral("korvane-demo"));
        if (!waitFor([&] { return login.loginResult() != Status::none; }, 10000) || login.loginResult() != Status::logInTrue)
            return fail("the demo account's log-in failed");
        m_main = std::make_unique<KorvaneController>();
        QObject::connect(m_main.get(), &KorvaneController::connectedChanged, [](NEVPNStatus status) {
            timeline().add(QStringLiteral("status %1").arg(int(status)));
        });
        m_main->viewDidLoad();
        if (!waitFor([&] { return m_main->connected() == NEVPNStatus::disconnected; }, 10000))
            return fail("the VPN profile's status was not read");
        m_main->loadRegions();
        m_main->showCurrentSubscription();
        if (!waitFor([&] { return m_main->regionById(responderRegion).has_value() && !m_main->subscription().isEmpty(); },
                     10000))
            return fail("the responder's region was not listed");
        m_main->didSelectRegion(responderRegion);
        if (!waitFor([&] { return m_main->connected() == NEVPNStatus::connected; }, 20000))
            return fail("the first connect did not come up");
        return disconnect();
    }

    // The application's connect, the press until the controller publishes connected (ms), then
    // the disconnect; -1 on a failure.
    double appConnect()
    {
        const Captured captured(m_printed);
        timeline().start();
        const auto begin = Clock::now();
        timeline().add(QStringLiteral("press (doConnect)"));
        m_main->doConnect();
        const bool up = waitFor([&] { return m_main->connected() == NEVPNStatus::connected; }, 20000);
        const double ms = msSince(begin, Clock::now());
        timelines.push_back({ms, timeline().stop()});
        if (!up) {
            fail("the application's connect did not come up");
            return -1;
        }
        return disconnect() ? ms : -1;
    }

    // `nmcli connection up` of the profile the application saved, to its exit (ms), then the
    // disconnect; -1 on a failure.
    double nmcliConnect()
    {
        const Captured captured(m_printed);
        QProcess nmcli;
        nmcli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        nmcli.setProgram(QStringLiteral("nmcli"));
        nmcli.setArguments({QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("uuid"),
                            NetworkManagerProfile::uuid()});
        const auto begin = Clock::now();
        nmcli.start();
        // The event loop keeps running: NetworkManager asks this process's secret agent for the
        // password, as it does for the application's own connect.
        const bool finished = waitFor([&] { return nmcli.state() == QProcess::NotRunning; }, 30000);
        const double ms = msSince(begin, Clock::now());
        (void)nmcli.readAllStandardOutput();
        if (!finished || nmcli.exitStatus() != QProcess::NormalExit || nmcli.exitCode() != 0) {
            fail("nmcli connection up failed");
            return -1;
        }
        if (!waitFor([&] { return m_main->connected() == NEVPNStatus::connected; }, 5000)) {
            fail("the application did not see nmcli's tunnel");
            return -1;
        }
        return disconnect() ? ms : -1;
    }

    void tearDown()
    {
        const Captured captured(m_printed);
        m_main.reset();
        eraseStoredAccount();
    }

    // Each application connect's duration and timeline.
    std::vector<std::pair<double, std::vector<Event>>> timelines;

private:
    // The application's lines go to the pipe for the life of the object.
    struct Captured {
        explicit Captured(PrintedLines &lines) : printed(lines) { printed.capture(); }
        ~Captured() { printed.release(); }
        PrintedLines &printed;
    };

    // The user's disconnect, then a moment for charon-nm to settle.
    bool disconnect()
    {
        m_main->doConnect();
        if (!waitFor([&] { return m_main->connected() == NEVPNStatus::disconnected; }, 10000))
            return fail("the disconnect did not end the tunnel");
        QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return true;
    }

    static constexpr qint64 responderRegion = 9001;
    PrintedLines &m_printed;
    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    std::unique_ptr<KorvaneController> m_main;
};

// The steps of the connect whose duration is the median, from the press.
void printMedianTimeline(std::vector<std::pair<double, std::vector<Event>>> timelines)
{
    if (timelines.empty())
        return;
    std::sort(timelines.begin(), timelines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const std::vector<Event> &events = timelines[timelines.size() / 2].second;
    if (events.empty())
        return;
    const auto start = events.front().at;
    auto previous = start;
    std::printf("\ntimeline of the median application connect (ms from the press, step):\n");
    for (const Event &event : events) {
        std::printf("  %8.1f  %+7.1f  %s\n", msSince(start, event.at), msSince(previous, event.at),
                    qPrintable(event.what));
        previous = event.at;
    }
    std::fflush(stdout);
}

// Starts the tunnel environment with this program inside it; returns only on a failure.
int runInsideTunnelEnvironment(int argc, char **argv)
{
    const QByteArray script = QByteArrayLiteral(KORVANE_SOURCE_DIR) + "/tests/tunnel/tunnel-env.sh";
    if (qEnvironmentVariableIsEmpty("KORVANE_BINARY_DIR"))
        qputenv("KORVANE_BINARY_DIR", KORVANE_BINARY_DIR);
    if (qEnvironmentVariableIsEmpty("KORVANE_TUNNEL_COMMAND_TIMEOUT"))
        qputenv("KORVANE_TUNNEL_COMMAND_TIMEOUT", "900");
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    std::vector<char *> arguments{const_cast<char *>(script.constData()), const_cast<char *>("run"),
                                  const_cast<char *>("--with-standin"), const_cast<char *>("--"), self};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(script.constData(), arguments.data());
    std::perror("bench_connect: cannot start tests/tunnel/tunnel-env.sh");
    return 1;
}

constexpr double kGoal = 1.3;

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench_connect: needs root: it brings up a real IKEv2 tunnel between network namespaces "
                             "(the real NetworkManager and a strongSwan responder). Run it as root.\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("KORVANE_TUNNEL_ENV") || qEnvironmentVariableIsEmpty("KORVANE_TUNNEL_STANDIN_URL"))
        return runInsideTunnelEnvironment(argc, argv);

    const int pairs = PairedRuns::pairs(argc, argv, 30);
    PrintedLines printed;
    QCoreApplication application(argc, argv);
    KeychainBackend::install(std::make_unique<TimedKeychain>());

    Bench bench(printed);
    if (!bench.setUp())
        return 1;
    PairedRuns runs;
    runs.measure("connect, the kill switch off", "nmcli connection up", "ms", pairs, [&] { return bench.appConnect(); },
                 [&] { return bench.nmcliConnect(); }, kGoal);
    bench.tearDown();
    printMedianTimeline(bench.timelines);
    runs.printRatios();
    return runs.complete() ? 0 : 1;
}
