/*
 * Shows the updater's progress in one window with three stages. Each show method sets the stage,
 * the status text, the bar, the detail line and whether Cancel is visible, all together. The
 * window closes only through dismiss(). Until then, Cancel, Escape or a close by the user only
 * emits cancelRequested(), and during Installing nothing at all.
 */
#include "updater/UpdateProgressWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

UpdateProgressWindow::UpdateProgressWindow(QWidget *parent)
    : UpdaterWindow(parent)
    , m_status(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_detail(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("updateProgressWindow"));
    m_status->setObjectName(QStringLiteral("statusLabel"));
    // The version comes from the update feed: shown as text.
    m_status->setTextFormat(Qt::PlainText);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setTextVisible(false);
    m_detail->setObjectName(QStringLiteral("detailLabel"));
    m_detail->setTextFormat(Qt::PlainText);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &UpdateProgressWindow::cancelRequested);

    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("buttonLayout"));
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("progressLayout"));
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addWidget(m_detail);
    layout->addLayout(buttons);
    setMinimumWidth(380);
    // A new window starts in the Checking stage.
    showChecking();
}

void UpdateProgressWindow::showChecking()
{
    m_stage = Stage::Checking;
    m_status->setText(QStringLiteral("Checking for updates…"));
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a fraction.
    m_bar->setRange(0, 0);
    m_detail->clear();
    m_cancel->setVisible(true);
}

void UpdateProgressWindow::showDownloading(qint64 received, qint64 expected)
{
    m_stage = Stage::Downloading;
    m_status->setText(QStringLiteral("Downloading update…"));
    // The bar counts in kilobytes so that large packages fit its int range.
    m_bar->setRange(0, static_cast<int>(std::max<qint64>(expected, 1) / 1024 + 1));
    // received is clamped to 0..expected before it is divided. So 5,242,880 bytes shows 5,120, and
    // a negative expected size keeps the bar at 0.
    m_bar->setValue(static_cast<int>(std::clamp<qint64>(received, 0, std::max<qint64>(expected, 0)) / 1024));
    m_detail->setText(QStringLiteral("%1 of %2").arg(size(received), size(expected)));
    m_cancel->setVisible(true);
}

void UpdateProgressWindow::showInstalling(const QString &displayVersion)
{
    m_stage = Stage::Installing;
    m_status->setText(QStringLiteral("Installing Korvane %1…").arg(displayVersion));
    m_bar->setRange(0, 0);
    m_detail->setText(QStringLiteral("Follow the installer's window to finish."));
    m_cancel->setVisible(false);
}

void UpdateProgressWindow::reject()
{
    // Escape reaches reject(). The window stays open either way: only the updater's answer to the
    // signal decides what happens next.
    if (m_stage != Stage::Installing)
        Q_EMIT cancelRequested();
}

void UpdateProgressWindow::dismiss()
{
    // The flag is set first, so closeEvent lets this close through.
    m_dismissed = true;
    close();
}

void UpdateProgressWindow::closeEvent(QCloseEvent *event)
{
    if (m_dismissed)
        return UpdaterWindow::closeEvent(event);
    // The window closes when the updater says so; the user's close is a request to cancel.
    event->ignore();
    reject();
}

QString UpdateProgressWindow::size(qint64 bytes)
{
    // Gives a size in the system locale's format, such as "4.2 MB".
    return QLocale::system().formattedDataSize(bytes);
}
