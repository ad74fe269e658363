/*
 * Tests the two steps that decide whether a downloaded package is the one offered.
 * PackageControl::parse turns dpkg-deb's control text into a package, version and architecture, or
 * into nothing unless the text holds exactly those three well-formed fields.
 * PackageExpectation::refusal compares such a triple with the package name, offered version,
 * running version and machine architecture it was built with, and returns a reason only when they
 * disagree. Each check is a QtTest pair: the _data slot lists rows, and the slot of the same name
 * fetches one row at a time. Refusals are compared by their exact wording, so changing a message
 * means changing these rows.
 */
#include "updater/PackageControl.h"
#include "updater/PackageExpectation.h"

#include <QtTest>

// Reading the control fields dpkg-deb prints, and deciding whether they are the package the
// feed offered.
class TestPackageExpectation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows first cover accepted shapes: names in any letter case and order, no final newline, an
    // epoch and Debian revision, and architecture all. The rest refuse one rule each: a missing
    // field, a repeated field, a continuation line, an empty value, any fourth field, a name with
    // a space and capitals, and empty input.
    void controlFieldsAreReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("expected"); // package, version, architecture; empty: refused

        const QStringList korvane{"korvane", "1.1.0", "amd64"};
        QTest::newRow("as dpkg-deb prints them") << QByteArray("Package: korvane\nVersion: 1.1.0\nArchitecture: amd64\n") << korvane;
        // The last field has no trailing newline here, so the end of input must also end a field.
        QTest::newRow("names in any case, any order")
            << QByteArray("architecture: amd64\nPACKAGE: korvane\nversion: 1.1.0") << korvane;
        // The version comes back exactly as written, with its epoch and revision, and is not
        // normalised.
        QTest::newRow("epoch and revision") << QByteArray("Package: korvane\nVersion: 1:1.1.0-2~b1\nArchitecture: all\n")
                                             << QStringList{"korvane", "1:1.1.0-2~b1", "all"};
        QTest::newRow("no architecture") << QByteArray("Package: korvane\nVersion: 1.1.0\n") << QStringList();
        QTest::newRow("a field twice")
            << QByteArray("Package: korvane\nPackage: other\nVersion: 1.1.0\nArchitecture: amd64\n") << QStringList();
        QTest::newRow("a continuation line")
            << QByteArray("Package: korvane\n other\nVersion: 1.1.0\nArchitecture: amd64\n") << QStringList();
        QTest::newRow("an empty value") << QByteArray("Package: korvane\nVersion:\nArchitecture: amd64\n") << QStringList();
        // A field beyond the three, even a real one such as Depends, makes the whole output
        // refused rather than skipped.
        QTest::newRow("another field") << QByteArray("Package: korvane\nVersion: 1.1.0\nArchitecture: amd64\nDepends: x\n")
                                       << QStringList();
        QTest::newRow("a name no package has")
            << QByteArray("Package: Korvane VPN\nVersion: 1.1.0\nArchitecture: amd64\n") << QStringList();
        QTest::newRow("nothing") << QByteArray() << QStringList();
    }
    void controlFieldsAreReadStrictly()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, expected);
        const std::optional<PackageControl> control = PackageControl::parse(output);
        // Flattening the optional into a list lets one comparison cover both outcomes, with an
        // empty list for a refused parse as the expected column uses.
        const QStringList read = control ? QStringList{control->package, control->version, control->architecture} : QStringList();
        QCOMPARE(read, expected);
    }

    // Rows accept the offered release, an architecture-independent all build, and a version that
    // differs only by an explicit 0 epoch. They refuse another package name, another architecture,
    // any version other than the offered one, and a version not newer than the running one.
    void onlyTheOfferedReleaseForThisMachineIsAccepted_data()
    {
        QTest::addColumn<QStringList>("control"); // package, version, architecture
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("refusal"); // empty: accepted

        const QStringList update{"korvane", "1.1.0", "amd64"};
        QTest::newRow("the offered release") << update << "1.1.0" << "1.0.0" << "";
        QTest::newRow("for every architecture") << QStringList{"korvane", "1.1.0", "all"} << "1.1.0" << "1.0.0" << "";
        // 0:1.1.0 matches the offered 1.1.0 because a missing epoch counts as 0 in Debian version
        // comparison.
        QTest::newRow("the same version with its epoch") << QStringList{"korvane", "0:1.1.0", "amd64"} << "1.1.0" << "1.0.0" << "";
        QTest::newRow("another package") << QStringList{"korvane-dbgsym", "1.1.0", "amd64"} << "1.1.0" << "1.0.0"
                                         << "it is the package \"korvane-dbgsym\", not \"korvane\"";
        QTest::newRow("another architecture") << QStringList{"korvane", "1.1.0", "arm64"} << "1.1.0" << "1.0.0"
                                              << "it is built for the architecture arm64, and this computer's is amd64";
        QTest::newRow("an older release") << QStringList{"korvane", "0.9.0", "amd64"} << "2.0.0" << "1.0.0"
                                          << "it holds version 0.9.0, not the offered 2.0.0";
        // Here the package's 1.1.0 and the offered 1.1 are different versions under Debian rules,
        // so the offered version must match exactly, component for component.
        QTest::newRow("fewer components are another version") << update << "1.1" << "1.0.0"
                                                               << "it holds version 1.1.0, not the offered 1.1";
        QTest::newRow("an offered version that is no version") << update << "latest" << "1.0.0"
                                                                << "it holds version 1.1.0, not the offered latest";
        QTest::newRow("the running version") << update << "1.1.0" << "1.1.0"
                                             << "its version 1.1.0 is not newer than this one, 1.1.0";
        // By Debian ordering 1.1.0+b1 sorts after 1.1.0, so a running rebuild makes the plain
        // release not newer.
        QTest::newRow("older than a running rebuild") << update << "1.1.0" << "1.1.0+b1"
                                                      << "its version 1.1.0 is not newer than this one, 1.1.0+b1";
    }
    void onlyTheOfferedReleaseForThisMachineIsAccepted()
    {
        QFETCH(QStringList, control);
        QFETCH(QString, offered);
        QFETCH(QString, running);
        QFETCH(QString, refusal);
        // Only the control triple and the two versions vary by row; the package name and the
        // machine architecture amd64 stay fixed.
        const PackageExpectation expectation{QStringLiteral("korvane"), offered, running, QStringLiteral("amd64")};
        // The list's three entries become the control fields in the package, version, architecture
        // order the column declares.
        const std::optional<QString> found = expectation.refusal({control.at(0), control.at(1), control.at(2)});
        // An acceptance is nullopt, and value_or turns it into the empty string that the refusal
        // column uses for accepted rows.
        QCOMPARE(found.value_or(QString()), refusal);
    }
};

// Parsing and comparing need only a core application, no GUI.
QTEST_GUILESS_MAIN(TestPackageExpectation)
#include "tst_package_expectation.moc"
