#pragma once

#include <QString>

#include <functional>

// How handing a package to the desktop went.
struct InstallResult {
    enum class Outcome {
        Installed,    // the desktop's installer reported the package installed
        FolderOpened, // no installer service: the folder holding the package was opened instead
        Cancelled,    // the user cancelled in the installer
        Failed,       // the installer (or opening the folder) failed; `detail` says why
    };
    Outcome outcome = Outcome::Failed;
    QString detail;
};

// The seam to the desktop's package installer. install() returns at once; `done` is called
// once, later, on the caller's thread, unless the installer is destroyed first.
class PackageInstaller
{
public:
    virtual ~PackageInstaller() = default;
    virtual void install(const QString &packagePath, std::function<void(const InstallResult &)> done) = 0;
};
