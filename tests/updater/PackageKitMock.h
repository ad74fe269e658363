#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// PackageKit's session interface served by python3-dbusmock on the test session bus: the
// object /org/freedesktop/PackageKit with org.freedesktop.PackageKit.Modify2 under the name
// org.freedesktop.PackageKit. Stopped (by its PID) when destroyed.
class PackageKitMock
{
public:
    PackageKitMock() = default;
    ~PackageKitMock();
    PackageKitMock(const PackageKitMock &) = delete;
    PackageKitMock &operator=(const PackageKitMock &) = delete;

    // Starts the mock and waits for its name; false (see errorString()) when it did not appear.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    // Makes InstallPackageFiles run `code` (dbusmock's Python; empty: return at once).
    bool setInstallPackageFiles(const QString &code = {});

    struct Call {
        QStringList files;
        QString interaction;
    };
    // The InstallPackageFiles calls received, oldest first.
    QList<Call> installCalls() const;

    static bool isOnBus();

private:
    QProcess m_process;
    QString m_error;
};
