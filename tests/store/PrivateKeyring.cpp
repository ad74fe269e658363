/*
 * Builds an isolated secret-service setup for keychain tests: a private dbus-daemon session bus
 * from a config written under the root folder, a gnome-keyring-daemon with its own HOME and XDG
 * folders, and an optional Python prompter script. Every child gets environment(), which points at
 * the private bus and home, so the user's real session and keyring are not touched. State is read
 * by running dbus-send. Starting and stopping the daemon polls until the org.freedesktop.secrets
 * name appears or disappears. The destructor stops the prompter, then the daemon, then the bus.
 */
#include "store/PrivateKeyring.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/types.h>

namespace {
// Polls up to 200 times with 50 ms between tries, about 10 s in all. Returns false if the
// condition never held.
bool waitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return false;
}
} // namespace

// On any failure the constructor just returns with m_address empty, which busRunning reports as
// false. The bus listens on a socket file "bus" under the root, and its policy lets any client own
// any name.
PrivateKeyring::PrivateKeyring(const QString &root)
    : m_root(root)
{
    QFile config(m_root + QStringLiteral("/session.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>\n"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(m_root)
                     .toUtf8());
    config.close();
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps dbus-daemon as this QProcess's own child so terminate reaches it.
    // --print-address=1 writes the bus address to stdout.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--config-file=") + config.fileName()});
    if (!m_bus.waitForStarted(5000))
        return;
    // Waits until a whole address line is buffered. The loop also ends when 5 s pass with no new
    // output.
    while (!m_bus.canReadLine() && m_bus.waitForReadyRead(5000)) {
    }
    // If no line ever came, readLine gives nothing and the address stays empty.
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
}

// The prompter and the daemon sit on the bus, so both are stopped before it. Each child gets 5 s
// to exit after terminate before it is killed.
PrivateKeyring::~PrivateKeyring()
{
    stopPrompter();
    stopDaemon();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(5000))
            m_bus.kill();
        m_bus.waitForFinished(5000);
    }
}

bool PrivateKeyring::busRunning() const
{
    return m_bus.state() == QProcess::Running && !m_address.isEmpty();
}

// The home is m_root plus the relative m_home set by startDaemon. All XDG folders go under it, so
// keyring files from one home never mix with another's.
QProcessEnvironment PrivateKeyring::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_root + QLatin1Char('/') + m_home;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    // Its own runtime folder: a daemon finding another's control socket hands over to it.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    // Without GNOME_KEYRING_CONTROL and the display variables, children cannot find an outside
    // keyring or a graphical session.
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// dbus-send gives up on a reply after 5 s. The outer 10 s wait covers a process that hangs anyway;
// it is killed and reported as failure. Output is filled even when the exit code is non-zero, but
// success needs a normal exit with code 0.
bool PrivateKeyring::dbusSend(const QStringList &arguments, QByteArray *output) const
{
    QProcess send;
    send.setProcessEnvironment(environment());
    send.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--reply-timeout=5000")}
                   + arguments);
    if (!send.waitForFinished(10000)) {
        send.kill();
        send.waitForFinished();
        return false;
    }
    if (output)
        *output = send.readAllStandardOutput();

    return send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

// Asks the bus whether any process owns org.freedesktop.secrets and looks for "boolean true" in
// the printed reply. Any dbus-send failure counts as not owned.
bool PrivateKeyring::hasSecretsName() const
{
    QByteArray output;
    return dbusSend({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")},
                    &output)
        && output.contains("boolean true");
}

// Any running daemon is stopped first, so each start gets a new process and possibly a different
// home. The runtime folder is made owner-only.
bool PrivateKeyring::startDaemon(const std::optional<QByteArray> &password, const QString &home)
{
    stopDaemon();
    m_home = home;
    QDir().mkpath(m_root + QLatin1Char('/') + m_home + QStringLiteral("/runtime"));
    QFile::setPermissions(m_root + QLatin1Char('/') + m_home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment());
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    // With a password, --unlock tells the daemon to read it from stdin.
    if (password)
        arguments << QStringLiteral("--unlock");
    m_daemon->start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (!m_daemon->waitForStarted(5000))
        return false;
    if (password) {
        // No event loop runs here: push the bytes out before closing.
        m_daemon->write(*password);
        m_daemon->waitForBytesWritten(5000);
    }
    // Closing stdin gives the daemon end-of-input, which ends the password, or an empty one when
    // none was written. The result is true only once the secrets name is owned, within waitFor's
    // window.
    m_daemon->closeWriteChannel();
    return waitFor([this] { return hasSecretsName(); });
}

void PrivateKeyring::stopDaemon()
{
    if (!m_daemon)
        return;
    // A paused daemon is resumed first so it is running when told to terminate.
    resumeDaemon();
    if (m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000))
            m_daemon->kill();
        m_daemon->waitForFinished(5000);
    }
    m_daemon.reset();
    // Waits until the name is released, so a following startDaemon does not see the old owner. A
    // timeout here is ignored.
    waitFor([this] { return !hasSecretsName(); });
}

void PrivateKeyring::pauseDaemon()
{
    // m_paused changes only when the signal was actually sent, so repeated calls do nothing and
    // resumeDaemon knows whether a SIGCONT is owed.
    if (m_daemon && !m_paused && ::kill(static_cast<pid_t>(m_daemon->processId()), SIGSTOP) == 0)
        m_paused = true;
}

void PrivateKeyring::resumeDaemon()
{
    if (m_daemon && m_paused && ::kill(static_cast<pid_t>(m_daemon->processId()), SIGCONT) == 0)
        m_paused = false;
}

// Asks for the collection behind the "default" alias and cuts the first quoted object path out of
// dbus-send's text output. For example, a reply holding object path "/a/b" gives "/a/b". The path
// "/" means no collection is set, and it is returned as nullopt.
std::optional<QByteArray> PrivateKeyring::defaultCollectionPath() const
{
    QByteArray output;
    if (!dbusSend({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                   QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"), QStringLiteral("string:default")},
                  &output))
        return std::nullopt;
    const int start = output.indexOf("object path \"");
    if (start < 0)
        return std::nullopt;
    const int from = start + int(qstrlen("object path \""));
    // If the closing quote were missing, the negative length would make mid return the rest of the
    // output.
    const QByteArray path = output.mid(from, output.indexOf('"', from) - from);
    if (path == "/")
        return std::nullopt;
    return path;
}

bool PrivateKeyring::lockDefaultCollection()
{
    const std::optional<QByteArray> path = defaultCollectionPath();
    if (!path)
        return false;
    // Lock takes an array of object paths, and only the default collection is passed. The result
    // is false when no default collection exists or the call fails.
    return dbusSend({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                     QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                     QStringLiteral("array:objpath:") + QString::fromUtf8(*path)});
}

bool PrivateKeyring::defaultCollectionUnlocked() const
{
    const std::optional<QByteArray> path = defaultCollectionPath();
    if (!path)
        return false;
    QByteArray output;
    // Reads the collection's Locked property. It counts as unlocked only when the reply shows
    // "boolean false", so any failure reads as locked.
    return dbusSend({QStringLiteral("--dest=org.freedesktop.secrets"), QString::fromUtf8(*path),
                     QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")},
                    &output)
        && output.contains("boolean false");
}

bool PrivateKeyring::startPrompter(const std::optional<QByteArray> &password)
{
    stopPrompter();
    // The script is found under KORVANE_SOURCE_DIR. It gets "answer" and the password to supply,
    // or "refuse" to turn prompts down.
    const QString script = qEnvironmentVariable("KORVANE_SOURCE_DIR") + QStringLiteral("/tests/env/stand_in_prompter.py");
    m_prompter = std::make_unique<QProcess>();
    m_prompter->setProcessEnvironment(environment());
    m_prompter->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{script};
    if (password)
        arguments << QStringLiteral("answer") << QString::fromUtf8(*password);
    else
        arguments << QStringLiteral("refuse");
    m_prompter->start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_prompter->waitForStarted(5000))
        return false;
    // Each read waits up to 10 s. A start that prints nothing fails instead of blocking.
    while (!m_prompter->canReadLine()) {
        if (!m_prompter->waitForReadyRead(10000))
            return false;
    }
    // The prompter is usable only when its first line is exactly "ready". Any other first line
    // counts as failure.
    return m_prompter->readLine().trimmed() == "ready";
}

// Like stopDaemon, but with no bus name to wait on, so it returns as soon as the process is gone.
void PrivateKeyring::stopPrompter()
{
    if (!m_prompter)
        return;
    if (m_prompter->state() != QProcess::NotRunning) {
        m_prompter->terminate();
        if (!m_prompter->waitForFinished(5000))
            m_prompter->kill();
        m_prompter->waitForFinished(5000);
    }
    m_prompter.reset();
}
