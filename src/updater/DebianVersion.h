#pragma once

#include <QString>

#include <optional>

// A Debian package version, "[epoch:]upstream[-revision]", ordered as dpkg orders them: the
// epoch as a number, then the upstream version and then the revision, each compared in
// alternating runs of non-digits (letters before other characters, "~" before everything,
// even the end) and of digits (as numbers). "1:0.9" is newer than "2.0", "1.0~rc1" older than
// "1.0", "1.0+b1" newer than "1.0", and "1.0" the same as "0:1.0" and "1.0-0".
class DebianVersion
{
public:
    // No value when `text` is not a valid version: an epoch that is not a number, an empty
    // upstream version or one that does not start with a digit, an empty revision after "-",
    // or a character outside letters, digits and ". + ~ - :".
    static std::optional<DebianVersion> parse(const QString &text);

    // Negative when `a` is older than `b`, 0 when they are the same version, positive when newer.
    static int compare(const DebianVersion &a, const DebianVersion &b);

    QString text() const { return m_text; }

private:
    DebianVersion() = default;

    QString m_text;
    QString m_epoch; // digits without leading zeros; empty for 0
    QString m_upstream;
    QString m_revision;
};
