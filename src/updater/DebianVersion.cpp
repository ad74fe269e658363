/*
 * Implements dpkg's version ordering. parse() splits the text into epoch, upstream version and
 * revision and checks their characters. compare() orders the epochs as numbers, then compares the
 * upstream versions and then the revisions with comparePart(). comparePart() walks both strings in
 * alternating non-digit and digit runs, weighting characters so that "~" sorts even before the end
 * of a string.
 */
#include "updater/DebianVersion.h"

#include <algorithm>

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The weight of a character in a non-digit run: "~" lowest, then the end of the run, letters,
// and then every other character.
int weight(const QString &s, qsizetype i)
{
    // The end of the string and a digit both weigh 0, so a run that has ended equals one that
    // stops at a digit. For "1.0~rc1" against "1.0", '~' (-1) meets the end (0), and the first is
    // older.
    if (i >= s.size() || isDigit(s.at(i)))
        return 0;
    const QChar c = s.at(i);
    if (c == QLatin1Char('~'))
        return -1;
    if (isLetter(c))
        return c.unicode();
    // Adding 256 puts every other character above all letters: '+' weighs 43 + 256 = 299, more
    // than 'z' at 122.
    return c.unicode() + 256;
}

int sign(int value) { return (value > 0) - (value < 0); }

// dpkg's comparison of one part (upstream version or revision).
int comparePart(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() || j < b.size()) {
        // Both indices advance together, so a shorter non-digit run is compared by its end weight
        // against the longer run's remaining characters.
        while ((i < a.size() && !isDigit(a.at(i))) || (j < b.size() && !isDigit(b.at(j)))) {
            const int wa = weight(a, i);
            const int wb = weight(b, j);
            if (wa != wb)
                return sign(wa - wb);
            ++i;
            ++j;
        }
        // Leading zeros are skipped, so "01" and "1" compare equal.
        while (i < a.size() && a.at(i) == QLatin1Char('0'))
            ++i;
        while (j < b.size() && b.at(j) == QLatin1Char('0'))
            ++j;
        int firstDifference = 0;
        // The first differing digit is only remembered, because a longer number wins first. For
        // "10" against "9", '1' against '9' records -1, but "10" still has a digit left, so it is
        // larger.
        while (i < a.size() && isDigit(a.at(i)) && j < b.size() && isDigit(b.at(j))) {
            if (!firstDifference)
                firstDifference = sign(a.at(i).unicode() - b.at(j).unicode());
            ++i;
            ++j;
        }
        if (i < a.size() && isDigit(a.at(i)))
            return 1;
        if (j < b.size() && isDigit(b.at(j)))
            return -1;
        if (firstDifference)
            return firstDifference;
    }
    return 0;
}

// Numbers of any length, without leading zeros: the longer is larger, else the text decides.
int compareNumbers(const QString &a, const QString &b)
{
    // Only epochs come here, and parse() has stripped their leading zeros, so an empty epoch (0)
    // is the shortest and smallest.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

bool hasOnly(const QString &text, QStringView extra)
{
    for (const QChar c : text) {
        if (!isDigit(c) && !isLetter(c) && !extra.contains(c))
            return false;
    }
    return true;
}

} // namespace

std::optional<DebianVersion> DebianVersion::parse(const QString &text)
{
    DebianVersion version;
    version.m_text = text;
    QString rest = text;
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        QString epoch = rest.left(colon);
        if (epoch.isEmpty() || !std::all_of(epoch.cbegin(), epoch.cend(), isDigit))
            return std::nullopt;
        // Stripping the zeros makes "00:1.0" carry an empty epoch, the same as having none.
        while (epoch.startsWith(QLatin1Char('0')))
            epoch.remove(0, 1);
        version.m_epoch = epoch;
        rest = rest.mid(colon + 1);
    }
    // The revision follows the last '-', so "1.0-beta-2" gives upstream "1.0-beta" and revision
    // "2".
    const qsizetype dash = rest.lastIndexOf(QLatin1Char('-'));
    if (dash >= 0) {
        version.m_revision = rest.mid(dash + 1);
        rest.truncate(dash);
        if (version.m_revision.isEmpty() || !hasOnly(version.m_revision, u".+~"))
            return std::nullopt;
    }
    version.m_upstream = rest;
    if (rest.isEmpty() || !isDigit(rest.front()) || !hasOnly(rest, u".+~-:"))
        return std::nullopt;
    return version;
}

int DebianVersion::compare(const DebianVersion &a, const DebianVersion &b)
{
    if (const int order = compareNumbers(a.m_epoch, b.m_epoch))
        return order;
    if (const int order = comparePart(a.m_upstream, b.m_upstream))
        return order;
    // A missing revision stays empty, and comparePart() treats it as equal to "0" because leading
    // zeros are skipped. So "1.0" equals "1.0-0".
    return comparePart(a.m_revision, b.m_revision);
}
