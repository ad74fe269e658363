#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The signed test update that the build makes for the stand-in (tools/standin/make-updates.cmake),
// and feeds built around it.
class TestUpdate
{
public:
    TestUpdate() = delete;

    static QString publicKey();      // Base64, as the bundle settings hold it
    static QString packageName();    // "korvane-1.1.0.pkg"
    static QByteArray package();     // the package's bytes
    static QString signature();      // Base64 signature of the package

    // One release in a feed. Unset fields take the test package's values; "@BASE_URL@" is the
    // stand-in's address.
    struct Release {
        QString version;
        qint64 length = -1;
        QString signature;
        QString url;
        QString notes;
    };
    static QByteArray feed(const QList<Release> &releases);
};
