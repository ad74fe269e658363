/*
 * Fills one UpdaterConfiguration from the bundle settings and the running application; every field
 * not set here keeps the default it has in the struct.
 */
#include "updater/UpdaterConfiguration.h"

#include "core/network/BundleSettings.h"

#include <QCoreApplication>
#include <QStandardPaths>

UpdaterConfiguration UpdaterConfiguration::fromBundle()
{
    UpdaterConfiguration configuration;
    configuration.feedUrl = QUrl(BundleSettings::updaterFeedUrl());
    configuration.publicKey = BundleSettings::updaterPublicKey();
    configuration.runningVersion = QCoreApplication::applicationVersion();
    // An application that never set its version reports an empty string, so the version built in
    // is used instead.
    if (configuration.runningVersion.isEmpty())
        configuration.runningVersion = QStringLiteral(KORVANE_VERSION);
    configuration.cacheDirectory =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
    return configuration;
}
