#pragma once

#include "updater/PackageControl.h"

#include <QString>

#include <optional>

// What a downloaded package must be before it is installed, whatever its signature: the
// application's own package, built for this machine (or for every architecture, "all"), and
// exactly the version the feed offered, newer than the running one by Debian's rules. A
// genuinely signed package of another release, of another package of the maker or for
// another machine is refused.
struct PackageExpectation {
    QString packageName;         // the application's Debian package
    QString offeredVersion;      // the version the feed offered
    QString runningVersion;      // the version this program is
    QString machineArchitecture; // `dpkg --print-architecture`

    // Why `control` is not the package expected, as a clause that fits after "...: " (no
    // final full stop); no value when it is.
    std::optional<QString> refusal(const PackageControl &control) const;
};
