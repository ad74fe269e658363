/*
 * Installs a downloaded package by asking the PackageKit Modify2 service on the session bus to
 * install the file, and opens the package's folder instead when no such service answers. install()
 * turns the path into an absolute one, uses the bus given to the constructor or else connects to
 * the session bus, sends InstallPackageFiles asynchronously and turns the reply into an
 * InstallResult for `done`. `done` is called later, from the event loop, not during install(). A
 * missing service leads to openFolderOf(), a name ending in ".Cancelled" to Cancelled, and any
 * other error to Failed.
 */
#include "updater/PackageKitInstaller.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace {

// Errors that mean nobody offers the interface, as opposed to an installer that failed.
bool isServiceAbsent(const QString &errorName)
{
    // Built once, on the first call.
    static const QStringList absent = {
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    // Spawn.* errors come from the bus failing to activate the service, so they count as absent
    // too.
    return absent.contains(errorName) || errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

} // namespace

PackageKitInstaller::PackageKitInstaller(QObject *parent)
    : QObject(parent)
{
}

PackageKitInstaller::PackageKitInstaller(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

void PackageKitInstaller::install(const QString &packagePath, std::function<void(const InstallResult &)> done)
{
    // The path goes to another process with its own working directory, so a relative one would
    // point elsewhere.
    const QString absolute = QFileInfo(packagePath).absoluteFilePath();
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    // Queued so that `done` runs after install() returns, as it does when the bus call is made.
    if (!m_bus->isConnected()) {
        QMetaObject::invokeMethod(
            this, [absolute, done = std::move(done)] { done(openFolderOf(absolute)); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("InstallPackageFiles"));
    // Arguments in the method's order: the files to install, the interaction flags, and an empty
    // options map.
    call << QStringList{absolute} << QString::fromLatin1(interaction) << QVariantMap();
    // The watcher is a child of this installer, so it is deleted with it if no reply has come by
    // then.
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [absolute, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                // deleteLater, because the watcher is still inside its own finished() signal.
                finished->deleteLater();
                const QDBusPendingReply<> reply = *finished;
                // The method returns nothing, so an error-free reply means the installation went
                // through.
                if (!reply.isError())
                    return done({InstallResult::Outcome::Installed, {}});
                const QDBusError error = reply.error();
                if (isServiceAbsent(error.name()))
                    return done(openFolderOf(absolute));
                if (error.name().endsWith(QLatin1String(".Cancelled")))
                    return done({InstallResult::Outcome::Cancelled, error.message()});
                // The error name stands in when the service sends an error without a message.
                done({InstallResult::Outcome::Failed, error.message().isEmpty() ? error.name() : error.message()});
            });
}

// On success the detail is the folder's path; on failure it is a sentence that names the folder
// with the platform's separators.
InstallResult PackageKitInstaller::openFolderOf(const QString &packagePath)
{
    const QString folder = QFileInfo(packagePath).absolutePath();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return {InstallResult::Outcome::FolderOpened, folder};
    return {InstallResult::Outcome::Failed,
            QStringLiteral("the folder %1 could not be opened").arg(QDir::toNativeSeparators(folder))};
}
