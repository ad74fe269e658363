#pragma once

#include "updater/UserDriver.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <optional>

class UpdateProgressWindow;

// The updater's own windows, built with Qt Widgets: one window at a time (a progress window,
// the update offer, or an alert), never modal and never waited on. Window object names:
// "updateProgressWindow", "updateFoundDialog", "upToDateAlert", "updateErrorAlert",
// "installResultAlert". Closing the driver closes its window without answering. The windows
// follow the desktop, unless the application gives them its own palette.
class WidgetsUserDriver : public QObject, public UserDriver
{
    Q_OBJECT
public:
    explicit WidgetsUserDriver(QObject *parent = nullptr);
    ~WidgetsUserDriver() override;

    void showCheckingForUpdates(std::function<void()> cancel) override;
    void showUpToDate(const QString &runningVersion, std::function<void()> acknowledged) override;
    void showUpdateFound(const AppcastItem &item, const QString &runningVersion, bool downloaded,
                         std::function<void(UpdateChoice)> reply) override;
    void showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel) override;
    void showInstalling(const AppcastItem &item) override;
    void showInstallResult(const AppcastItem &item, const InstallResult &result, std::function<void()> acknowledged) override;
    void showError(const QString &message, std::function<void()> acknowledged) override;
    void dismiss() override;

    // The window shown now, if any.
    QWidget *window() const { return m_window; }

    // The palette of every window shown from now on (the application keeps its windows in
    // one palette whatever the desktop's colour scheme).
    void setWindowPalette(const QPalette &palette);

private:
    // The progress window, made (replacing any other window) when none is shown; its cancel
    // goes to `cancel` from now on.
    UpdateProgressWindow *progressWindow(std::function<void()> cancel);
    void showWindow(QWidget *window);
    void showAlert(const QString &objectName, const QString &title, const QString &message,
                   std::function<void()> acknowledged);

    QPointer<QWidget> m_window;
    std::optional<QPalette> m_windowPalette;
};
