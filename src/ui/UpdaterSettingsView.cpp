/*
 * Builds a small fixed-size window with two check boxes that mirror the updater's automatic-check
 * and automatic-download settings. The boxes start from the updater's values, and each toggle is
 * written straight back to the updater. Turning checking off only disables the download box; its
 * checked state and the updater's download setting stay as they were.
 */
#include "ui/UpdaterSettingsView.h"

#include "ui/kit/LightPalette.h"
#include "ui/kit/ViewTree.h"
#include "updater/Updater.h"

#include <QCheckBox>
#include <QVBoxLayout>

using namespace ViewTree;

UpdaterSettingsView::UpdaterSettingsView(Updater *updater, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_updater(updater)
    , m_checks(named(new QCheckBox(QStringLiteral("Automatically check for updates")), "automaticallyChecksForUpdates"))
    , m_downloads(named(new QCheckBox(QStringLiteral("Automatically download updates")), "automaticallyDownloadsUpdates"))
{
    setObjectName(QStringLiteral("updaterSettingsView"));
    setWindowTitle(QStringLiteral("Update Settings"));
    // Light like the application's other windows, whatever the desktop's colour scheme.
    Style::keepLight(this);
    m_checks->setChecked(updater->automaticallyChecksForUpdates());
    m_downloads->setChecked(updater->automaticallyDownloadsUpdates());
    // This runs after both values are read, so the download box starts disabled when checking is
    // off, the same rule the toggle handler applies later.
    m_downloads->setEnabled(m_checks->isChecked());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(padding(vstack({m_checks, m_downloads}, Style::defaultSpacing, Qt::AlignLeft),
                              Insets::all(Style::defaultPadding)));
    // SetFixedSize pins the window to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_checks, &QCheckBox::toggled, this, [this](bool on) {
        m_updater->setAutomaticallyChecksForUpdates(on);
        m_downloads->setEnabled(on);
    });
    connect(m_downloads, &QCheckBox::toggled, this,
            [this](bool on) { m_updater->setAutomaticallyDownloadsUpdates(on); });
}

// These accessors read the boxes, not the updater, so a change made to the updater elsewhere after
// construction does not show here.
bool UpdaterSettingsView::automaticallyChecksForUpdates() const
{
    return m_checks->isChecked();
}

bool UpdaterSettingsView::automaticallyDownloadsUpdates() const
{
    return m_downloads->isChecked();
}
