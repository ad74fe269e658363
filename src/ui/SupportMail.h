#pragma once

#include <QString>
#include <QStringList>

// The support e-mail: a mailto link with a fixed subject and a body that tells support the
// platform, the application's version, the user's language and the account's e-mail.
class SupportMail
{
public:
    SupportMail() = delete;

    struct Details {
        QString platform;   // the running distribution's name and version
        QString appVersion; // "Unknown" when the application has none
        QString language;   // a BCP-47 tag, "Unknown" when there is none
        QString username;   // the stored e-mail, "Unknown" when there is none
    };

    static QString subject() { return QStringLiteral("Korvane Support ticket"); }

    // The files that describe the running distribution, first readable one wins:
    // /etc/os-release, then /usr/lib/os-release. Tests point them elsewhere; an empty list
    // restores the system's.
    static QStringList osReleasePaths();
    static void setOsReleasePaths(const QStringList &paths);

    // The distribution's name and version from os-release: PRETTY_NAME, else NAME and
    // VERSION_ID (os-release's own default NAME, "Linux", when the file has none).
    static QString platform();
    // The application's version, else "Unknown".
    static QString appVersion();
    // The user's first preferred language as a BCP-47 tag (en-US), else "Unknown".
    static QString language();

    // Percent-encodes a value of the link's query: everything but ASCII letters, digits and
    // - . _ ~ ! $ ' ( ) * , ; : as its UTF-8 bytes, each "%" and two upper-case hexadecimal
    // digits. "&", "=", "+", "#", "%", "[" and "]" are encoded too, so that a mail program
    // reads back exactly the value (RFC 6068): an "&" in the e-mail would end the body there.
    static QString encodeValue(const QString &text);

    static QString body(const Details &details);
    // "mailto:" + address + "?subject=" + encoded subject + "&body=" + encoded body.
    static QString link(const QString &address, const Details &details);
};
