#pragma once

#include "updater/AppcastItem.h"
#include "updater/PackageInstaller.h"

#include <QString>

#include <functional>

// What the user answers to a found update.
enum class UpdateChoice { Install, SkipThisVersion, RemindMeLater };

// Everything the updater shows the user, and the user's answers. Each show* call replaces
// whatever the driver showed before in the same check. Answers come back through the given
// callbacks, at most once each and always later than the call (never from inside it); the
// updater ignores an answer that belongs to a check that has already ended.
class UserDriver
{
public:
    virtual ~UserDriver() = default;

    // A check the user asked for is running; `cancel` stops it.
    virtual void showCheckingForUpdates(std::function<void()> cancel) = 0;
    // Nothing newer than `runningVersion` is offered.
    virtual void showUpToDate(const QString &runningVersion, std::function<void()> acknowledged) = 0;
    // `item` is newer than `runningVersion`. `downloaded`: the package is already downloaded
    // and verified, so Install installs it at once.
    virtual void showUpdateFound(const AppcastItem &item, const QString &runningVersion, bool downloaded,
                                 std::function<void(UpdateChoice)> reply) = 0;
    // The package is downloading: `received` of `expected` bytes so far; `cancel` stops it.
    // Called first with `received` 0, then for every step.
    virtual void showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel) = 0;
    // The verified package was handed to the installer.
    virtual void showInstalling(const AppcastItem &item) = 0;
    // How the installer ended.
    virtual void showInstallResult(const AppcastItem &item, const InstallResult &result, std::function<void()> acknowledged) = 0;
    // The check, download or installation failed; `message` says what happened.
    virtual void showError(const QString &message, std::function<void()> acknowledged) = 0;
    // The check ended: close whatever is still shown (without answering it).
    virtual void dismiss() = 0;
};
