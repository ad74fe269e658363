/*
 * Compares two version strings by splitting each into runs of digits and of letters and walking
 * both lists in step. runsOf builds the runs, compareRuns orders one pair, and compare pads the
 * shorter list with End runs, so an ended version reads as 0 against a number and as newer than
 * letters.
 */
#include "updater/VersionComparator.h"

#include <QList>

namespace {

struct Run {
    enum class Kind { End, Number, Text };
    Kind kind = Kind::End;
    QString text; // a number without leading zeros ("" is 0), or letters
};

QList<Run> runsOf(const QString &version)
{
    QList<Run> runs;
    int i = 0;
    while (i < version.size()) {
        const QChar c = version.at(i);
        if (c.isDigit()) {
            int end = i;
            while (end < version.size() && version.at(end).isDigit())
                ++end;
            QString digits = version.mid(i, end - i);
            // Stripping zeros lets compareNumbers decide by length and then by text: "007" becomes
            // "7", and "000" becomes "", which compares equal to an ended run.
            while (digits.startsWith(QLatin1Char('0')))
                digits.remove(0, 1);
            runs.append({Run::Kind::Number, digits});
            i = end;
        } else if (c.isLetter()) {
            int end = i;
            while (end < version.size() && version.at(end).isLetter())
                ++end;
            runs.append({Run::Kind::Text, version.mid(i, end - i)});
            i = end;
        } else {
            ++i; // a separator
        }
    }
    return runs;
}

int sign(int value) { return (value > 0) - (value < 0); }

// Numbers of any length, without leading zeros: the longer is larger, else the text decides.
int compareNumbers(const QString &a, const QString &b)
{
    // Without leading zeros, a longer run is the larger number: "10" beats "9" on length, while
    // "12" against "19" is decided digit by digit by the text.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

int compareRuns(const Run &a, const Run &b)
{
    using Kind = Run::Kind;
    if (a.kind == Kind::Text && b.kind == Kind::Text)
        return sign(a.text.compare(b.text, Qt::CaseInsensitive));
    if (a.kind == Kind::Text)
        return -1; // letters against a number or the end: a pre-release
    if (b.kind == Kind::Text)
        return 1;
    // Numbers, where an ended version reads as 0.
    return compareNumbers(a.kind == Kind::End ? QString() : a.text, b.kind == Kind::End ? QString() : b.text);
}

} // namespace

int VersionComparator::compare(const QString &a, const QString &b)
{
    const QList<Run> left = runsOf(a);
    const QList<Run> right = runsOf(b);
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // A default Run has kind End. Comparing "1.0" with "1.0b1", the third pair is End against
        // Text "b", so compareRuns returns 1 and "1.0" is the newer.
        const Run l = i < left.size() ? left.at(i) : Run();
        const Run r = i < right.size() ? right.at(i) : Run();
        if (const int order = compareRuns(l, r))
            return order;
    }
    return 0;
}
