/*
 * Builds the menu action, whose enabled state follows the view model's canCheckForUpdates, current
 * value first, and whose trigger asks the updater for a check.
 */
#include "ui/CheckForUpdatesView.h"

#include "core/controllers/Observe.h"
#include "ui/CheckForUpdatesViewModel.h"
#include "updater/Updater.h"

CheckForUpdatesView::CheckForUpdatesView(Updater *updater, QObject *parent)
    : QAction(QStringLiteral("Check for Updates\u2026"), parent)
    , m_model(new CheckForUpdatesViewModel(updater, this))
    , m_updater(updater)
{
    setObjectName(QStringLiteral("checkForUpdatesAction"));
    setMenuRole(QAction::ApplicationSpecificRole);
    observe(m_model, &CheckForUpdatesViewModel::canCheckForUpdates,
            &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, [this](bool can) { setEnabled(can); });
    // Goes straight to the updater; the model only mirrors whether a check is possible.
    connect(this, &QAction::triggered, this, [this] { m_updater->checkForUpdates(); });
}
