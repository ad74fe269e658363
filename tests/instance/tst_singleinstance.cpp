#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {
// A later launch must not wait on a silent running copy longer than this (D-Bus's own default
// would be 25 s).
constexpr int laterLaunchLimitMs = 15000;

// One copy of the probe program (single_instance_probe): claims `id`, then reports.
class Probe
{
public:
    Probe(const QString &id, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KORVANE_INSTANCE_PROBE), {id});
    }
    ~Probe()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGCONT);
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    // Waits for the line `line`; false when it did not come.
    bool says(const QString &line, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return read().contains(line); }, timeoutMs);
    }
    QStringList read()
    {
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        return m_lines;
    }
    // Waits for the end of the program (bounded); its exit code, or -1.
    int finish(int timeoutMs = laterLaunchLimitMs)
    {
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        read();
        return m_process.exitCode();
    }
    // Ends it as a user's quit does: its claim is given back.
    int quit()
    {
        m_process.closeWriteChannel();
        return finish();
    }
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QStringList m_lines;
};

QDBusMessage busDaemonCall(const char *method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    call.setArguments(arguments);
    return call;
}

// The process that owns `name` on the session bus, or 0.
qint64 ownerPid(const QString &name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(name);
    if (!owner.isValid())
        return 0;
    const QDBusReply<uint> pid = bus.call(busDaemonCall("GetConnectionUnixProcessID", {owner.value()}));
    return pid.isValid() ? pid.value() : 0;
}
} // namespace

// One running copy per user and session, with real processes: the claim on the test session's
// bus, and through a local socket in the runtime folder where there is no session bus; what a
// later launch does, what a crashed or silent copy leaves, and what the socket refuses.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_id;
    int m_count = 0;

    // The probes' environment: this session's bus, or none at all; a private runtime folder.
    QProcessEnvironment environment(bool bus, const QString &token = QString()) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
        if (!bus)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + m_runtime->filePath(QStringLiteral("no-bus-here")));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (token.isEmpty())
            environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        else
            environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        return environment;
    }

    static QString firstLine(bool bus) { return bus ? QStringLiteral("first bus") : QStringLiteral("first socket"); }
    QString socketFile() const { return m_runtime->filePath(m_id + QStringLiteral(".socket")); }
    QString lockFile() const { return m_runtime->filePath(m_id + QStringLiteral(".lock")); }

    static void addPaths()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus: local socket") << false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A name of its own for each case, so that nothing of one case meets the next.
        m_id = QStringLiteral("io.korvane.Probe%1n%2").arg(QCoreApplication::applicationPid()).arg(++m_count);
    }

    void aLaterLaunchAsksTheRunningCopyToComeToTheFrontAndEnds_data() { addPaths(); }
    void aLaterLaunchAsksTheRunningCopyToComeToTheFrontAndEnds()
    {
        QFETCH(bool, bus);
        Probe running(m_id, environment(bus));
        QVERIFY(running.says(firstLine(bus)));
        if (bus) {
            QCOMPARE(ownerPid(m_id), running.pid());
        } else {
            const QFileInfo socket(socketFile());
            QVERIFY(socket.exists());
            QCOMPARE(socket.ownerId(), ::getuid());
            QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
        }

        // Launched from the desktop, with the launcher's activation token.
        Probe later(m_id, environment(bus, QStringLiteral("launcher-token-1")));
        QCOMPARE(later.finish(), 0);
        QCOMPARE(later.read(), QStringList{QStringLiteral("handed-over")});
        QVERIFY(running.says(QStringLiteral("activated launcher-token-1")));

        // Launched from a terminal, with none.
        Probe plain(m_id, environment(bus));
        QCOMPARE(plain.finish(), 0);
        QVERIFY(running.says(QStringLiteral("activated")));

        // A quit gives the claim back: the next launch runs.
        QCOMPARE(running.quit(), 0);
        if (bus)
            QCOMPARE(ownerPid(m_id), 0);
        else
            QVERIFY(!QFileInfo::exists(socketFile()));
        Probe next(m_id, environment(bus));
        QVERIFY(next.says(firstLine(bus)));
    }

    void theDesktopReachesTheRunningCopyThroughItsApplicationInterface()
    {
        Probe running(m_id, environment(true));
        QVERIFY(running.says(firstLine(true)));
        const QString path = QLatin1Char('/') + QString(m_id).replace(QLatin1Char('.'), QLatin1Char('/'));
        auto activate = [&](const QVariantMap &platformData) {
            QDBusMessage call = QDBusMessage::createMethodCall(m_id, path, QStringLiteral("org.freedesktop.Application"),
                                                               QStringLiteral("Activate"));
            call << platformData;
            return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
        };
        QVERIFY(activate({{QStringLiteral("desktop-startup-id"), QStringLiteral("x11-startup_TIME42")}}));
        QVERIFY(running.says(QStringLiteral("activated x11-startup_TIME42")));
        // A token that could not be handed on as it is (blanks, control characters) is dropped.
        QVERIFY(activate({{QStringLiteral("activation-token"), QStringLiteral("two words\n")}}));
        QVERIFY(running.says(QStringLiteral("activated")));
        QCOMPARE(running.read().count(QStringLiteral("activated")), 1);
    }

    void aCopyThatCrashedLeavesNoClaimBehind_data() { addPaths(); }
    void aCopyThatCrashedLeavesNoClaimBehind()
    {
        QFETCH(bool, bus);
        {
            Probe crashed(m_id, environment(bus));
            QVERIFY(crashed.says(firstLine(bus)));
            crashed.crash();
        }
        if (!bus) {
            // Its lock file and its socket are still there...
            QVERIFY(QFileInfo::exists(lockFile()));
            QVERIFY(QFileInfo::exists(socketFile()));
        }
        // ...and stop no one: the next launch runs, and answers the one after it.
        Probe next(m_id, environment(bus));
        QVERIFY(next.says(firstLine(bus)));
        Probe later(m_id, environment(bus));
        QCOMPARE(later.finish(), 0);
        QVERIFY(next.says(QStringLiteral("activated")));
    }

    void aLaterLaunchDoesNotWaitLongOnARunningCopyThatDoesNotAnswer_data() { addPaths(); }
    void aLaterLaunchDoesNotWaitLongOnARunningCopyThatDoesNotAnswer()
    {
        QFETCH(bool, bus);
        Probe running(m_id, environment(bus));
        QVERIFY(running.says(firstLine(bus)));
        QCOMPARE(::kill(pid_t(running.pid()), SIGSTOP), 0);
        QElapsedTimer clock;
        clock.start();
        Probe later(m_id, environment(bus));
        const int exitCode = later.finish(laterLaunchLimitMs);
        ::kill(pid_t(running.pid()), SIGCONT);
        // It ends with an error of its own, not as if it had been answered, and runs no copy.
        QCOMPARE(exitCode, 1);
        QVERIFY(clock.elapsed() < laterLaunchLimitMs);
        QCOMPARE(later.read().size(), 1);
        QVERIFY2(later.read().constFirst().startsWith(QStringLiteral("unanswered: ")), qPrintable(later.read().constFirst()));
        // The running copy carries on and answers again.
        Probe again(m_id, environment(bus));
        QCOMPARE(again.finish(), 0);
        QVERIFY(running.says(QStringLiteral("activated")));
    }

    void theSocketRefusesAnythingButAnActivation()
    {
        Probe running(m_id, environment(false));
        QVERIFY(running.says(firstLine(false)));
        auto send = [&](const QByteArray &bytes) {
            QLocalSocket peer;
            peer.connectToServer(socketFile());
            if (!peer.waitForConnected(5000))
                return QByteArray("not connected");
            peer.write(bytes);
            if (!QTest::qWaitFor([&] { return peer.canReadLine() || peer.state() == QLocalSocket::UnconnectedState; }, 5000))
                return QByteArray("no answer");
            return peer.readLine().trimmed();
        };
        QCOMPARE(send("rm -rf /\n"), QByteArray("error"));
        QCOMPARE(send("activate now please\n"), QByteArray("error"));
        // An endless line without an end is cut off.
        QCOMPARE(send(QByteArray(4096, 'a')), QByteArray());
        // A peer that connects and says nothing keeps no one out.
        QLocalSocket silent;
        silent.connectToServer(socketFile());
        QVERIFY(silent.waitForConnected(5000));
        Probe later(m_id, environment(false));
        QCOMPARE(later.finish(), 0);
        QVERIFY(running.says(QStringLiteral("activated")));
        QCOMPARE(running.read(), (QStringList{firstLine(false), QStringLiteral("activated")}));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
