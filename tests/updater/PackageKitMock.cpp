/*
 * Runs python3-dbusmock as a child process that takes PackageKit's name on the session bus, then
 * drives it through dbusmock's own Mock interface: AddMethod gives InstallPackageFiles a body and
 * GetMethodCalls reads back what callers sent. start() must succeed before the other calls.
 * stop(), which the destructor also runs, ends the process and waits for the name to leave the
 * bus.
 */
#include "PackageKitMock.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

namespace {
const QString service = QStringLiteral("org.freedesktop.PackageKit");
const QString path = QStringLiteral("/org/freedesktop/PackageKit");
const QString modify2 = QStringLiteral("org.freedesktop.PackageKit.Modify2");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// Each Mock call blocks for up to ten seconds and returns either the reply or an error message.
QDBusMessage callMock(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, mockInterface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}
} // namespace

PackageKitMock::~PackageKitMock()
{
    stop();
}

bool PackageKitMock::isOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(service);
}

bool PackageKitMock::start()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice()); // its log of calls; installCalls() asks
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"), service, path, modify2});
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    // A started process has not yet taken its name, so the bus is polled for up to ten seconds.
    if (!QTest::qWaitFor([] { return isOnBus(); }, 10000)) {
        m_error = QStringLiteral("dbusmock did not take the name %1").arg(service);
        // A process that never took the name is stopped so it does not linger.
        stop();
        return false;
    }
    return true;
}

void PackageKitMock::stop()
{
    // Returning early makes the destructor harmless after a failed start or an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM is sent first, and SIGKILL only if the process is still running after ten seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Waiting for the name to leave lets a following start() find it free.
    if (!QTest::qWaitFor([] { return !isOnBus(); }, 10000))
        qWarning("the PackageKit mock kept its name after it ended");
}

bool PackageKitMock::setInstallPackageFiles(const QString &code)
{
    // The arguments are the interface, the method name, the input signature (a string array, a
    // string and a dictionary), no output and the Python body.
    const QDBusMessage reply = callMock(QStringLiteral("AddMethod"),
                                        {modify2, QStringLiteral("InstallPackageFiles"), QStringLiteral("assa{sv}"),
                                         QString(), code});
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("AddMethod: %s", qPrintable(reply.errorMessage()));
    return reply.type() != QDBusMessage::ErrorMessage;
}

QList<PackageKitMock::Call> PackageKitMock::installCalls() const
{
    QList<Call> calls;
    const QDBusMessage reply = callMock(QStringLiteral("GetMethodCalls"), {QStringLiteral("InstallPackageFiles")});
    // On an error or an empty reply an empty list is returned.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        qWarning("GetMethodCalls: %s", qPrintable(reply.errorMessage()));
        return calls;
    }
    // a(tav): each call's time and arguments.
    const QDBusArgument array = reply.arguments().constFirst().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        quint64 time = 0;
        QVariantList arguments;
        array.beginStructure();
        array >> time >> arguments;
        array.endStructure();
        Call call;
        // Calls with fewer than two arguments are still appended, empty, so the count matches the
        // calls received.
        if (arguments.size() >= 2) {
            QVariant files = arguments.at(0);
            if (files.canConvert<QDBusVariant>())
                files = files.value<QDBusVariant>().variant();
            // The string array may still be marshalled, in which case it is demarshalled;
            // otherwise it is converted directly.
            if (files.userType() == qMetaTypeId<QDBusArgument>())
                files.value<QDBusArgument>() >> call.files;
            else
                call.files = files.toStringList();
            QVariant interaction = arguments.at(1);
            if (interaction.canConvert<QDBusVariant>())
                interaction = interaction.value<QDBusVariant>().variant();
            call.interaction = interaction.toString();
        }
        calls.append(call);
    }
    array.endArray();
    return calls;
}
