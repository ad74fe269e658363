/*
 * Checks a package's control fields in a fixed order: name, then architecture, then the offered
 * version, then the running version. The first mismatch is returned as a clause.
 */
#include "updater/PackageExpectation.h"

#include "updater/DebianVersion.h"

std::optional<QString> PackageExpectation::refusal(const PackageControl &control) const
{
    if (control.package != packageName)
        return QStringLiteral("it is the package \"%1\", not \"%2\"").arg(control.package, packageName);
    // A package built for "all" passes on any machine.
    if (control.architecture != QLatin1String("all") && control.architecture != machineArchitecture) {
        return QStringLiteral("it is built for the architecture %1, and this computer's is %2")
            .arg(control.architecture, machineArchitecture);
    }
    const std::optional<DebianVersion> version = DebianVersion::parse(control.version);
    const std::optional<DebianVersion> offered = DebianVersion::parse(offeredVersion);
    // Comparing parsed versions rather than text makes "1.0" match "0:1.0". An unparsable version
    // on either side is refused.
    if (!version || !offered || DebianVersion::compare(*version, *offered) != 0)
        return QStringLiteral("it holds version %1, not the offered %2").arg(control.version, offeredVersion);
    const std::optional<DebianVersion> running = DebianVersion::parse(runningVersion);
    // An equal version is refused too, and so is a running version that cannot be parsed.
    if (!running || DebianVersion::compare(*version, *running) <= 0)
        return QStringLiteral("its version %1 is not newer than this one, %2").arg(control.version, runningVersion);
    return std::nullopt;
}
