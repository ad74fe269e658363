#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The signed test updates that the build makes for the stand-in (tools/standin/make-updates.cmake),
// and feeds built around them. Every package is a Debian package signed with the test key:
//   korvane-1.1.0.deb          "korvane" 1.1.0 for this machine, the update the stand-in offers
//   korvane-0.9.0.deb          "korvane" 0.9.0 for this machine
//   korvane-dbgsym-1.1.0.deb   "korvane-dbgsym" 1.1.0 for this machine
//   korvane-1.1.0-foreign.deb  "korvane" 1.1.0 for foreignArchitecture()
//   korvane-1.2.0-all.deb      "korvane" 1.2.0 for every architecture ("all")
class TestUpdate
{
public:
    TestUpdate() = delete;

    static QString publicKey();      // Base64, as the bundle settings hold it
    static QString packageName();    // "korvane-1.1.0.deb"
    static QByteArray package(const QString &name = packageName()); // a package's bytes
    static QString signature(const QString &name = packageName());  // its Base64 signature
    static QString foreignArchitecture(); // not this machine's

    // One release in a feed. Unset fields take the values of `package` (the stand-in's own
    // update when empty); "@BASE_URL@" is the stand-in's address.
    struct Release {
        QString version;
        qint64 length = -1;
        QString signature;
        QString url;
        QString notes;
        QString package;
    };
    static QByteArray feed(const QList<Release> &releases);
};
