#include "updater/StandardUpdaterController.h"

#include "updater/PackageKitInstaller.h"
#include "updater/Updater.h"
#include "updater/WidgetsUserDriver.h"

StandardUpdaterController::StandardUpdaterController(bool startingUpdater, QObject *parent)
    : StandardUpdaterController(startingUpdater, UpdaterConfiguration::fromBundle(), parent)
{
}

StandardUpdaterController::StandardUpdaterController(bool startingUpdater, UpdaterConfiguration configuration,
                                                     QObject *parent)
    : QObject(parent)
    , m_updater(new Updater(std::move(configuration), std::make_unique<WidgetsUserDriver>(),
                            std::make_unique<PackageKitInstaller>(), this))
{
    if (startingUpdater)
        startUpdater();
}

StandardUpdaterController::~StandardUpdaterController() = default;

void StandardUpdaterController::startUpdater()
{
    m_updater->start();
}
