#pragma once

#include "updater/UpdaterWindow.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The one window that shows a check running, a download's progress and an installation
// starting. While checking or downloading, Cancel, Escape or closing the window emits
// cancelRequested(); while installing it cannot be cancelled from here.
class UpdateProgressWindow : public UpdaterWindow
{
    Q_OBJECT
public:
    explicit UpdateProgressWindow(QWidget *parent = nullptr);

    enum class Stage { Checking, Downloading, Installing };
    Stage stage() const { return m_stage; }

    void showChecking();
    void showDownloading(qint64 received, qint64 expected);
    void showInstalling(const QString &displayVersion);

    void reject() override;
    // Closes the window (a close by the user only asks to cancel).
    void dismiss();

Q_SIGNALS:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    static QString size(qint64 bytes);

    Stage m_stage = Stage::Checking;
    bool m_dismissed = false;
    QLabel *m_status;
    QProgressBar *m_bar;
    QLabel *m_detail;
    QPushButton *m_cancel;
};
