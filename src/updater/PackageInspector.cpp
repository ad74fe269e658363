/*
 * Runs dpkg-deb and dpkg side by side as child QProcesses and joins their results in
 * onProcessFinished(). Whichever process ends second emits inspected() with both values. One timer
 * bounds the whole inspection. fail() goes through cancel(), so the other process is killed and
 * its results are dropped. The QPointer members tell which process a signal came from and are
 * cleared once that process has been handled.
 */
#include "updater/PackageInspector.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// The most either program may print: three short fields, or one word.
constexpr qint64 maxOutputBytes = 64 * 1024;

constexpr auto unreadable = "its package information could not be read";
constexpr auto noArchitecture = "the architecture of this computer could not be found";

void stop(QProcess *process)
{
    if (!process)
        return;
    // Removing every connection keeps a stopped process away from onProcessFinished() and from the
    // output check.
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Killed, and reaped by the event loop once it has ended: nothing waits for it here, and
    // it outlives the inspector (the application object deletes what is left at the end).
    if (QCoreApplication::instance())
        process->setParent(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

} // namespace

PackageInspector::PackageInspector(QObject *parent)
    : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // A time-out is reported as unreadable package information, even when only the architecture is
    // still pending.
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(QString::fromLatin1(unreadable)); });
}

PackageInspector::~PackageInspector()
{
    cancel();
}

void PackageInspector::inspect(const QString &packagePath, const Programs &programs, int timeoutMs)
{
    cancel();
    // The absolute path always begins with '/', so it cannot be read as an option.
    m_control = run(programs.dpkgDeb, {QStringLiteral("--field"), QFileInfo(packagePath).absoluteFilePath(),
                                       QStringLiteral("Package"), QStringLiteral("Version"),
                                       QStringLiteral("Architecture")});
    m_architecture = run(programs.dpkg, {QStringLiteral("--print-architecture")});
    // The single deadline starts only after both processes have been started and covers both.
    m_deadline.start(timeoutMs);
}

QProcess *PackageInspector::run(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The C locale fixes the language and format of the output that is parsed below.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        // Output is read only when the process finishes, so the unread buffer keeps growing; past
        // 64 KiB the inspection fails.
        if (process->bytesAvailable() > maxOutputBytes)
            fail(QString::fromLatin1(unreadable));
    });
    connect(process, &QProcess::finished, this, &PackageInspector::onProcessFinished);
    // Queued: a program that cannot be started is reported from start() itself.
    connect(
        process, &QProcess::errorOccurred, this,
        [this, process = QPointer<QProcess>(process)](QProcess::ProcessError error) {
            // Only a start failure of a current process is reported; processes already handled or
            // replaced are ignored.
            if (error == QProcess::FailedToStart && process && (process == m_control || process == m_architecture))
                fail(QString::fromLatin1(process == m_control ? unreadable : noArchitecture));
        },
        Qt::QueuedConnection);
    process->start(program, arguments);
    return process;
}

void PackageInspector::onProcessFinished()
{
    auto *process = qobject_cast<QProcess *>(sender());
    // Signals from processes that are no longer current are ignored.
    if (!process || (process != m_control && process != m_architecture))
        return;
    process->deleteLater();
    // A crash or a non-zero exit code counts as failure, whatever was printed.
    const bool succeeded = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const QByteArray output = process->readAllStandardOutput();
    if (process == m_control) {
        m_control = nullptr;
        m_fields = succeeded ? PackageControl::parse(output) : std::nullopt;
        if (!m_fields)
            return fail(QString::fromLatin1(unreadable));
    } else {
        m_architecture = nullptr;
        static const QRegularExpression word(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
        const QString architecture = QString::fromUtf8(output).trimmed();
        if (!succeeded || !word.match(architecture).hasMatch())
            return fail(QString::fromLatin1(noArchitecture));
        m_machineArchitecture = architecture;
    }
    // Both values are present only once the second process has succeeded.
    if (m_fields && m_machineArchitecture) {
        m_deadline.stop();
        // The exchanges clear both values, so the next inspection starts empty.
        const PackageControl control = *std::exchange(m_fields, std::nullopt);
        const QString architecture = *std::exchange(m_machineArchitecture, std::nullopt);
        Q_EMIT inspected(control, architecture);
    }
}

void PackageInspector::cancel()
{
    m_deadline.stop();
    // Clearing the members before stopping makes isRunning() false and lets the handlers ignore
    // these processes.
    stop(std::exchange(m_control, nullptr));
    stop(std::exchange(m_architecture, nullptr));
    m_fields.reset();
    m_machineArchitecture.reset();
}

void PackageInspector::fail(const QString &reason)
{
    cancel();
    Q_EMIT failed(reason);
}
