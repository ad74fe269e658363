#pragma once

#include "updater/UpdaterConfiguration.h"

#include <QObject>

class QPalette;
class Updater;
class WidgetsUserDriver;

// The application's one update controller: an Updater configured from the bundle settings,
// with the updater's own windows (WidgetsUserDriver) and PackageKit as the installer.
// Create it once, after the QApplication, and keep it for the whole run:
//
//     StandardUpdaterController updaterController(true);
//     // menu: "Check for Updates…" calls updaterController.updater().checkForUpdates(),
//     //       enabled by observe(&updater, &Updater::canCheckForUpdates, ...)
//     // settings: updater().automaticallyChecksForUpdates() / setAutomaticallyChecksForUpdates(...)
class StandardUpdaterController : public QObject
{
    Q_OBJECT
public:
    // `startingUpdater`: start the updater at once (else call startUpdater() later).
    explicit StandardUpdaterController(bool startingUpdater, QObject *parent = nullptr);
    // The same with another configuration (tests point it at the stand-in service).
    StandardUpdaterController(bool startingUpdater, UpdaterConfiguration configuration, QObject *parent = nullptr);
    ~StandardUpdaterController() override;

    Updater &updater() const { return *m_updater; }
    void startUpdater();

    // The palette of the updater's windows from now on; without one they follow the desktop.
    void setWindowPalette(const QPalette &palette);

private:
    WidgetsUserDriver *m_userDriver;
    Updater *m_updater;
};
