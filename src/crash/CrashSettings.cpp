/*
 * Builds crash settings from the bundle's [CrashReporting] group and the environment, and holds
 * the rules for the folder and the endpoint.
 */
#include "crash/CrashSettings.h"

#include "core/network/BundleSettings.h"
#include "core/network/ReplyGuard.h"

#include <QDir>
#include <QSettings>

CrashSettings CrashSettings::fromBundle()
{
    CrashSettings settings;
    settings.folder = defaultFolder();
    settings.version = QStringLiteral(KORVANE_VERSION);
    const QString path = BundleSettings::loadedPath();
    // With no bundle file loaded, `enabled` keeps its default of false and reporting stays off.
    if (path.isEmpty())
        return settings;
    QSettings bundle(path, QSettings::IniFormat);
    bundle.beginGroup(QStringLiteral("CrashReporting"));
    settings.enabled = bundle.value(QStringLiteral("Enabled"), false).toBool();
    const QUrl endpoint(bundle.value(QStringLiteral("Endpoint")).toString(), QUrl::StrictMode);
    // An endpoint that fails the check leaves `endpoint` as an invalid, empty QUrl.
    if (isAcceptableEndpoint(endpoint))
        settings.endpoint = endpoint;
    return settings;
}

QString CrashSettings::defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset, empty or relative variable falls back to the home folder.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/korvane/crashes"));
}

bool CrashSettings::isAcceptableEndpoint(const QUrl &url)
{
    // The URL must carry no user information and pass ReplyGuard's address rule.
    return url.userInfo().isEmpty() && ReplyGuard::isPermittedAddress(url);
}
