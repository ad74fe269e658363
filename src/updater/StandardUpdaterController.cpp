/*
 * Builds the application's Updater with the widget user driver and a PackageKitInstaller, handing
 * both over as unique_ptr, and keeps a plain pointer to the driver for palette changes.
 */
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
{
    auto userDriver = std::make_unique<WidgetsUserDriver>();
    // Taken before the driver is moved into the Updater. It stays valid as long as the Updater,
    // which is a child of this controller.
    m_userDriver = userDriver.get();
    m_updater = new Updater(std::move(configuration), std::move(userDriver), std::make_unique<PackageKitInstaller>(), this);
    if (startingUpdater)
        startUpdater();
}

StandardUpdaterController::~StandardUpdaterController() = default;

void StandardUpdaterController::setWindowPalette(const QPalette &palette)
{
    m_userDriver->setWindowPalette(palette);
}

void StandardUpdaterController::startUpdater()
{
    m_updater->start();
}
