#pragma once

#include <QString>
#include <QStringList>

// Read-only settings installed with the application (korvane-bundle.ini): in group
// [Service] the service API's base URL, the maker's web host and the support
// address; in group [Updater] the update feed's URL and the key updates are signed
// with. Found beside the executable and read once, on first use; load() reads another
// file instead (tests and the run command point it at a file they write).
class BundleSettings
{
public:
    BundleSettings() = delete;

    static QString fileName() { return QStringLiteral("korvane-bundle.ini"); }

    // The places searched, in order, relative to the executable's folder.
    static QStringList searchPaths();

    // Reads `path` and replaces the current values. False (values unchanged) when the
    // file cannot be read or lacks ServerPath.
    static bool load(const QString &path);

    // The file the values came from; empty when none was found.
    static QString loadedPath();

    // The base URL of every request, ending in "/" ("https://<host>/api/").
    static QString serverPath();
    // The maker's web site, without a trailing "/" ("https://<host>").
    static QString webHost();
    // The support mail address.
    static QString supportEmail();
    // The update feed (an RSS appcast); empty when the file names none.
    static QString updaterFeedUrl();
    // The Ed25519 public key update packages are signed with, in Base64; empty when none.
    static QString updaterPublicKey();
};
