/*
 * Gathers the details for the support mail and builds its mailto link. platform reads the first
 * readable os-release file from osReleasePaths, which returns the paths set through
 * setOsReleasePaths when that list is not empty. language turns Qt's first UI language into a
 * usual tag. encodeValue percent-encodes the subject and body, and link joins them after the
 * address.
 */
#include "ui/SupportMail.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QUrl>

#include <optional>

namespace {

// A process-wide list, created on first use; setOsReleasePaths overwrites it, and an empty list
// means the system paths.
QStringList &injectedPaths()
{
    static QStringList paths;
    return paths;
}

// One value of an os-release assignment: shell-like quoting with double or single quotes,
// backslash escapes inside double quotes and unquoted text.
QString unquote(QStringView value)
{
    QString out;
    QChar quote;
    // Examples: `Fedora # note` gives "Fedora", because a # after a space starts a comment.
    // `"a\"b"` gives a"b. `a"b"c` gives abc, since quoted and unquoted pieces join. An unclosed
    // quote keeps the rest of the value.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'')
                quote = c;
            else if (c == u'\\' && i + 1 < value.size())
                out += value[++i];
            else if (c == u'#' && (i == 0 || value[i - 1].isSpace()))
                break;
            else
                out += c;
        } else if (c == quote) {
            quote = QChar();
        } else if (quote == u'"' && c == u'\\' && i + 1 < value.size()
                   && QStringView(u"\"\\$`").contains(value[i + 1])) {
            out += value[++i];
        } else {
            out += c;
        }
    }
    // Trimming happens after unquoting, so spaces that were quoted at either end are removed too.
    return out.trimmed();
}

// Returns nullopt only when the file cannot be opened. An empty but readable file gives an empty
// hash, which platform still takes, and the result is then "Linux".
std::optional<QHash<QString, QString>> readOsRelease(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QHash<QString, QString> values;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // -1 means the line has no '=' and 0 means an empty key; both lines are skipped. For a
        // repeated key, QHash::insert keeps the later value.
        if (eq <= 0)
            continue;
        values.insert(line.left(eq).trimmed(), unquote(QStringView(line).mid(eq + 1)));
    }
    return values;
}

} // namespace

QStringList SupportMail::osReleasePaths()
{
    if (!injectedPaths().isEmpty())
        return injectedPaths();
    return {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")};
}

void SupportMail::setOsReleasePaths(const QStringList &paths)
{
    injectedPaths() = paths;
}

QString SupportMail::platform()
{
    QHash<QString, QString> values;
    // The first readable file is used even if it lacks every key; later files are not read.
    for (const QString &path : osReleasePaths()) {
        if (auto read = readOsRelease(path)) {
            values = std::move(*read);
            break;
        }
    }
    const QString pretty = values.value(QStringLiteral("PRETTY_NAME"));
    if (!pretty.isEmpty())
        return pretty;
    QString name = values.value(QStringLiteral("NAME"));
    if (name.isEmpty())
        name = QStringLiteral("Linux");
    const QString version = values.value(QStringLiteral("VERSION_ID"));
    // For example, NAME=Debian and VERSION_ID=12 give "Debian 12"; with neither key the result is
    // "Linux".
    return version.isEmpty() ? name : name + u' ' + version;
}

QString SupportMail::appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Unknown") : version;
}

QString SupportMail::language()
{
    const QStringList languages = QLocale().uiLanguages();
    if (languages.isEmpty())
        return QStringLiteral("Unknown");
    QString tag = languages.first();
    tag.replace(u'_', u'-');
    // The C locale names no language.
    if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX"))
        return QStringLiteral("Unknown");
    // Qt may spell out the script that the language and region imply (en-Latn-US): the
    // usual tag leaves it out (en-US), but keeps a script that is not the implied one.
    const QStringList parts = tag.split(u'-');
    // For example, en-Latn-US becomes en-US, because en-US implies Latin. sr-Latn-RS stays as it
    // is, because sr-RS implies Cyrillic.
    if (parts.size() == 3 && parts[1].size() == 4) {
        const QString shorter = parts[0] + u'-' + parts[2];
        if (QLocale(shorter).script() == QLocale(tag).script())
            return shorter;
    }
    return tag;
}

QString SupportMail::encodeValue(const QString &text)
{
    // Space becomes %20 (not +) and "&" becomes %26, so "a b&c" gives a%20b%26c. The result is
    // ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!$'()*,;:")));
}

QString SupportMail::body(const Details &details)
{
    // The two leading newlines leave blank lines above the details for the user's message.
    return QStringLiteral("\n\nPlatform: ") + details.platform
        + QStringLiteral("\nApp version: ") + details.appVersion
        + QStringLiteral("\nDevice language ISO: ") + details.language
        + QStringLiteral("\nUsername: ") + details.username;
}

QString SupportMail::link(const QString &address, const Details &details)
{
    // The address is inserted as given; only the subject and body are encoded.
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + encodeValue(subject())
        + QStringLiteral("&body=") + encodeValue(body(details));
}
