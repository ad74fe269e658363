#pragma once

#include "updater/PackageInstaller.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

// Installs through PackageKit's session interface (org.freedesktop.PackageKit.Modify2
// InstallPackageFiles at /org/freedesktop/PackageKit on the session bus), which shows the
// desktop's own confirmation and progress. Where no such service answers, the folder holding
// the package is opened with QDesktopServices::openUrl so the user can open it by hand.
class PackageKitInstaller : public QObject, public PackageInstaller
{
    Q_OBJECT
public:
    // On the session bus, connected at the first installation (not while the application starts).
    explicit PackageKitInstaller(QObject *parent = nullptr);
    PackageKitInstaller(const QDBusConnection &bus, QObject *parent = nullptr);

    void install(const QString &packagePath, std::function<void(const InstallResult &)> done) override;

    static constexpr const char *service = "org.freedesktop.PackageKit";
    static constexpr const char *path = "/org/freedesktop/PackageKit";
    static constexpr const char *interface = "org.freedesktop.PackageKit.Modify2";
    // What PackageKit may show: confirmations, progress, the end and warnings.
    static constexpr const char *interaction = "show-confirm-search,show-confirm-deps,show-confirm-install,show-progress,show-finished,show-warning";
    // The installer may wait on the user for a long time.
    static constexpr int callTimeoutMs = 60 * 60 * 1000;

private:
    static InstallResult openFolderOf(const QString &packagePath);

    std::optional<QDBusConnection> m_bus;
};
