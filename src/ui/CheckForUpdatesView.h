#pragma once

#include <QAction>

class CheckForUpdatesViewModel;
class Updater;

// The menu command "Check for Updates…": starts a check the user asked for, and is
// enabled exactly while the updater can check.
class CheckForUpdatesView : public QAction
{
    Q_OBJECT
public:
    CheckForUpdatesView(Updater *updater, QObject *parent = nullptr);

    CheckForUpdatesViewModel *checkForUpdatesViewModel() const { return m_model; }

private:
    CheckForUpdatesViewModel *m_model;
    Updater *m_updater;
};
