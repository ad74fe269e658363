#include "ui/CheckForUpdatesViewModel.h"

#include "core/controllers/Observe.h"
#include "updater/Updater.h"

CheckForUpdatesViewModel::CheckForUpdatesViewModel(Updater *updater, QObject *parent)
    : QObject(parent)
{
    // Assigned on whichever thread the updater reports from, with no hop of our own.
    observe(updater, &Updater::canCheckForUpdates, &Updater::canCheckForUpdatesChanged, this,
            [this](bool value) { setCanCheckForUpdates(value); });
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool value)
{
    publish(this, m_canCheckForUpdates, value, &CheckForUpdatesViewModel::canCheckForUpdatesChanged);
}
