#pragma once

#include <QString>

// Orders version strings as people read them. A version is split into runs of digits
// (compared as numbers: "1.10" is newer than "1.9", "1.01" equals "1.1") and runs of letters
// (compared without regard to case); dots, dashes and other separators only divide runs.
// A missing number counts as 0 ("1.0" equals "1.0.0"), and a run of letters where the other
// version has a number or has ended marks a pre-release ("1.0b1" is older than "1.0" and "1.0.1").
class VersionComparator
{
public:
    VersionComparator() = delete;

    // Negative when `a` is older than `b`, 0 when they are the same version, positive when newer.
    static int compare(const QString &a, const QString &b);
    static bool isNewer(const QString &candidate, const QString &than) { return compare(candidate, than) > 0; }
};
