/*
 * Shows the updater's states in Qt Widgets windows, keeping one window at a time in m_window.
 * Every show* call either reuses the progress window or builds a new dialog or alert and hands it
 * to showWindow, which first dismisses the previous window. Answers reach the updater through
 * connections from the window to this driver, so disconnecting a window from the driver is what
 * silences its answers once it is replaced or dismissed.
 */
#include "updater/WidgetsUserDriver.h"

#include "updater/UpdateAlert.h"
#include "updater/UpdateFoundDialog.h"
#include "updater/UpdateProgressWindow.h"

#include <QDir>

WidgetsUserDriver::WidgetsUserDriver(QObject *parent)
    : QObject(parent)
{
}

WidgetsUserDriver::~WidgetsUserDriver()
{
    // Destroying the driver dismisses its window and cuts the window's connections to it, so no
    // callback held here runs after the driver is gone.
    dismiss();
}

void WidgetsUserDriver::dismiss()
{
    QWidget *window = m_window;
    // m_window is a QPointer, so it is already null if the window was deleted elsewhere; it is
    // cleared before closing so the driver has no current window whatever the close sets off.
    m_window = nullptr;
    if (!window)
        return;
    // Cutting the window's connections to this driver first means any signal the close emits no
    // longer reaches the callbacks, which is how dismiss closes without answering.
    window->disconnect(this);
    // A progress window is taken down through its own dismiss; any other window is closed.
    if (auto *progress = qobject_cast<UpdateProgressWindow *>(window))
        progress->dismiss();
    else
        window->close();
    // Deletion is deferred to the event loop, so the window is not destroyed while a call from one
    // of its own signals may still be running.
    window->deleteLater();
}

void WidgetsUserDriver::setWindowPalette(const QPalette &palette)
{
    m_windowPalette = palette;
}

void WidgetsUserDriver::showWindow(QWidget *window)
{
    // The previous window, of whatever kind, is dismissed and disconnected before the new one
    // takes its place.
    dismiss();
    m_window = window;
    // Without a palette set, the window keeps the palette it gets from the desktop.
    if (m_windowPalette)
        window->setPalette(*m_windowPalette);
    window->show();
    window->raise();
    window->activateWindow();
}

UpdateProgressWindow *WidgetsUserDriver::progressWindow(std::function<void()> cancel)
{
    // qobject_cast yields null when no window is shown or the current one is a dialog or alert,
    // and only then is a new progress window made; the checking, download and install steps
    // otherwise reuse one window.
    auto *progress = qobject_cast<UpdateProgressWindow *>(m_window.data());
    if (!progress) {
        progress = new UpdateProgressWindow();
        showWindow(progress);
    }
    // Dropping the earlier connection means only the newest cancel callback runs, since each show*
    // call hands in a fresh one.
    progress->disconnect(this);
    // cancel is moved into the lambda, so the connection owns the callback until the window is
    // disconnected or deleted.
    connect(progress, &UpdateProgressWindow::cancelRequested, this, [cancel = std::move(cancel)] { cancel(); });
    return progress;
}

void WidgetsUserDriver::showCheckingForUpdates(std::function<void()> cancel)
{
    progressWindow(std::move(cancel))->showChecking();
}

void WidgetsUserDriver::showUpToDate(const QString &runningVersion, std::function<void()> acknowledged)
{
    showAlert(QStringLiteral("upToDateAlert"), QStringLiteral("You're up to date!"),
              QStringLiteral("Korvane %1 is currently the newest version available.").arg(runningVersion),
              std::move(acknowledged));
}

void WidgetsUserDriver::showUpdateFound(const AppcastItem &item, const QString &runningVersion, bool downloaded,
                                        std::function<void(UpdateChoice)> reply)
{
    auto *dialog = new UpdateFoundDialog(item, runningVersion, downloaded);
    connect(dialog, &UpdateFoundDialog::chosen, this, [reply = std::move(reply)](UpdateChoice choice) { reply(choice); });
    showWindow(dialog);
}

void WidgetsUserDriver::showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel)
{
    progressWindow(std::move(cancel))->showDownloading(received, expected);
}

void WidgetsUserDriver::showInstalling(const AppcastItem &item)
{
    // Installing cannot be cancelled from here: the window's cancel goes to an empty callback, and
    // the cancel given by an earlier call is dropped.
    progressWindow([] {})->showInstalling(item.displayVersion());
}

void WidgetsUserDriver::showInstallResult(const AppcastItem &item, const InstallResult &result,
                                          std::function<void()> acknowledged)
{
    const QString version = item.displayVersion();
    QString title;
    QString message;
    // Each outcome sets a title and message; for FolderOpened the detail is shown as a folder path
    // with native separators, for Failed as the reason.
    switch (result.outcome) {
    case InstallResult::Outcome::Installed:
        title = QStringLiteral("Update installed");
        message = QStringLiteral("Korvane %1 was installed. Quit and reopen Korvane to use the new version.").arg(version);
        break;
    case InstallResult::Outcome::FolderOpened:
        title = QStringLiteral("Update downloaded");
        message = QStringLiteral("Korvane %1 was downloaded and verified, but no package installer answered. "
                                 "Open the package in %2 to install it.")
                      .arg(version, QDir::toNativeSeparators(result.detail));
        break;
    case InstallResult::Outcome::Cancelled:
        title = QStringLiteral("Update not installed");
        message = QStringLiteral("The installation of Korvane %1 was cancelled.").arg(version);
        break;
    case InstallResult::Outcome::Failed:
        title = QStringLiteral("Update Error");
        message = QStringLiteral("Korvane %1 could not be installed: %2.").arg(version, result.detail);
        break;
    }
    showAlert(QStringLiteral("installResultAlert"), title, message, std::move(acknowledged));
}

void WidgetsUserDriver::showError(const QString &message, std::function<void()> acknowledged)
{
    showAlert(QStringLiteral("updateErrorAlert"), QStringLiteral("Update Error"), message, std::move(acknowledged));
}

void WidgetsUserDriver::showAlert(const QString &objectName, const QString &title, const QString &message,
                                  std::function<void()> acknowledged)
{
    auto *alert = new UpdateAlert(objectName, title, message);
    connect(alert, &UpdateAlert::acknowledged, this, [acknowledged = std::move(acknowledged)] { acknowledged(); });
    showWindow(alert);
}
