#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The control fields of a Debian package that say what it is: its name, version and
// architecture, as `dpkg-deb --field PACKAGE Package Version Architecture` prints them.
struct PackageControl {
    QString package;
    QString version;
    QString architecture;

    // Reads that output: one "Name: value" line per field (names in any letter case). No value
    // when a field is missing, given twice, continued on a second line, empty, or holds
    // characters that no package name, version or architecture holds.
    static std::optional<PackageControl> parse(const QByteArray &dpkgDebOutput);
};
