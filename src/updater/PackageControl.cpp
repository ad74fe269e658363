/*
 * Parses dpkg-deb's field output line by line into three optional slots. The whole output is
 * refused at the first line that is not a single field line, names another field, or repeats one.
 * The values collected are then checked against patterns for a name, a version and an
 * architecture.
 */
#include "updater/PackageControl.h"

#include <QRegularExpression>

std::optional<PackageControl> PackageControl::parse(const QByteArray &dpkgDebOutput)
{
    // The lazy capture followed by [ \t]* trims both ends, so "Version:  1.2 " captures "1.2".
    static const QRegularExpression line(QStringLiteral("^([A-Za-z][A-Za-z0-9-]*):[ \\t]*(.*?)[ \\t]*$"));
    static const QRegularExpression name(QStringLiteral("^[a-z0-9][a-z0-9+.-]+$"));
    static const QRegularExpression version(QStringLiteral("^[A-Za-z0-9.+~:-]+$"));
    static const QRegularExpression architecture(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));

    std::optional<QString> package;
    std::optional<QString> packageVersion;
    std::optional<QString> packageArchitecture;
    const QString text = QString::fromUtf8(dpkgDebOutput);
    // Skipping empty parts ignores blank lines and the final newline.
    for (const QString &row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            return std::nullopt; // a continuation line or something else
        const QString field = match.captured(1).toLower();
        // The slot pointer picks the optional that receives the value. Any other field name leaves
        // it null, and parsing fails.
        std::optional<QString> *slot = field == QLatin1String("package")        ? &package
                                     : field == QLatin1String("version")      ? &packageVersion
                                     : field == QLatin1String("architecture") ? &packageArchitecture
                                                                               : nullptr;
        if (!slot || slot->has_value())
            return std::nullopt;
        *slot = match.captured(2);
    }
    // An empty value fails these patterns, since each needs at least one character and the name
    // needs two.
    if (!package || !packageVersion || !packageArchitecture || !name.match(*package).hasMatch()
        || !version.match(*packageVersion).hasMatch() || !architecture.match(*packageArchitecture).hasMatch())
        return std::nullopt;
    return PackageControl{*package, *packageVersion, *packageArchitecture};
}
