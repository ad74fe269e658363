/*
 * Checks how Preferences::uid derives, stores and prints the device identifier, with the serial
 * number supplied by a FixedSerialNumberSource installed through SerialNumberSource::install. The
 * keychain is either the process's default backend or a FakeKeychainBackend. init and cleanup both
 * remove the stored "uid" item after reinstalling the default backend, so whether a call derives
 * an identifier or reads it back depends only on the test's own calls. A usable serial always
 * yields the same identifier, printed to stdout only when it is derived. A missing or empty serial
 * yields a random one that is never printed. The last tests drive MachineSerialNumberSource over
 * files in a temporary folder.
 */
#include "core/store/Preferences.h"
#include "platform/device/MachineSerialNumberSource.h"
#include "platform/keychain/KeychainBackend.h"
#include "support/FakeKeychainBackend.h"
#include "support/FixedSerialNumberSource.h"
#include "support/StdoutCapture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Expected identifier for the serial "abc": 32 upper-case hex digits in groups of 8-4-4-4-12, i.e.
// 16 bytes, which the test names call the first half of the serial's digest.
const QString kAbcIdentifier = QStringLiteral("BA7816BF-8F01-CFEA-4141-40DE5DAE2223");

// True only when the whole text is five dash-separated groups of 8, 4, 4, 4 and 12 upper-case hex
// digits; lower case, braces or extra characters fail the match.
bool isCanonicalUpperCaseUuid(const QString &text)
{
    // Static, so the pattern is built once and reused by every call.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(text).hasMatch();
}
} // namespace

// The device identifier over the test session's keyring, with the serial number injected.
class TestDeviceIdentifier : public QObject
{
    Q_OBJECT

    FixedSerialNumberSource *m_serial = nullptr;

    // Ownership of the new source passes to SerialNumberSource::install; m_serial only keeps a
    // non-owning pointer so tests can read the source's `reads` counter.
    void useSerial(std::optional<QString> serial)
    {
        auto source = std::make_unique<FixedSerialNumberSource>(std::move(serial));
        m_serial = source.get();
        SerialNumberSource::install(std::move(source));
    }

    // remove returns no value on success, so the check fails when the item cannot be removed; init
    // calls this before any test has stored the item, so removing an absent item must also count
    // as success.
    static void removeStoredIdentifier() { QVERIFY(!Preferences::defaultKeychain().remove(QStringLiteral("uid"), true)); }

private Q_SLOTS:
    void init()
    {
        // The default backend is put back first so the removal reaches the real keychain and not a
        // fake that an earlier test left installed.
        KeychainBackend::install(nullptr);
        removeStoredIdentifier();
    }

    void cleanup()
    {
        // Same order as init: the fake backend goes first, otherwise the removal would only clear
        // the fake.
        KeychainBackend::install(nullptr);
        SerialNumberSource::install(nullptr);
        removeStoredIdentifier();
    }

    void serialNumberYieldsTheFirstHalfOfItsDigestAndPrintsItOnce()
    {
        useSerial(QStringLiteral("abc"));
        // The identifier is derived here, so exactly one "Your UUID is" line is expected, and the
        // value must also be stored under "uid".
        StdoutCapture capture;
        QCOMPARE(Preferences::uid(), std::optional<QString>(kAbcIdentifier));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("Your UUID is ") + kAbcIdentifier});
        QCOMPARE(Preferences::defaultKeychain()[QStringLiteral("uid")], std::optional<QString>(kAbcIdentifier));
    }

    void secondCallReturnsTheStoredIdentifierWithoutReadingTheSerial()
    {
        useSerial(QStringLiteral("abc"));
        QCOMPARE(Preferences::uid(), std::optional<QString>(kAbcIdentifier));
        // The first call read the serial once to derive the identifier.
        QCOMPARE(m_serial->reads, 1);
        StdoutCapture capture;
        QCOMPARE(Preferences::uid(), std::optional<QString>(kAbcIdentifier));
        // Still 1: the second call is answered from the stored item, and nothing is printed.
        QCOMPARE(m_serial->reads, 1);
        QCOMPARE(capture.lines(), QStringList());
    }

    void storedIdentifierIsReturnedAsStored()
    {
        useSerial(QStringLiteral("abc"));
        // A value not shaped like a UUID shows that a stored identifier is returned as is, without
        // reading the serial or checking its format.
        QVERIFY(!Preferences::defaultKeychain().set(QStringLiteral("stored-elsewhere"), QStringLiteral("uid"), true));
        StdoutCapture capture;
        QCOMPARE(Preferences::uid(), std::optional<QString>(QStringLiteral("stored-elsewhere")));
        QCOMPARE(m_serial->reads, 0);
        QCOMPARE(capture.lines(), QStringList());
    }

    void removedIdentifierIsDerivedAgainIdentically()
    {
        useSerial(QStringLiteral("abc"));
        QCOMPARE(Preferences::uid(), std::optional<QString>(kAbcIdentifier));
        // With the item gone, the next call derives again; the same serial gives the same
        // identifier, printed again.
        removeStoredIdentifier();
        StdoutCapture capture;
        QCOMPARE(Preferences::uid(), std::optional<QString>(kAbcIdentifier));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("Your UUID is ") + kAbcIdentifier});
    }

    void serialDigestMatchesKnownValues_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("abc") << QStringLiteral("abc") << kAbcIdentifier;
        // Digests from sha256sum; the serial is hashed as UTF-8.
        QTest::newRow("typical serial") << QStringLiteral("C02XL0GHJGH5")
                                        << QStringLiteral("2D363F02-15B1-BA1A-387A-5A142214D0F9");
        // The non-ASCII character makes this row fail if the serial were hashed in any encoding
        // other than UTF-8.
        QTest::newRow("utf-8") << QStringLiteral("S\u00e9rie") << QStringLiteral("70191500-542D-FE7B-52BD-52D5D068D224");
    }

    void serialDigestMatchesKnownValues()
    {
        QFETCH(QString, serial);
        QFETCH(QString, identifier);
        useSerial(serial);
        QCOMPARE(Preferences::uid(), std::optional<QString>(identifier));
        // Also checks that the expected value in the row is itself in canonical form.
        QVERIFY(isCanonicalUpperCaseUuid(identifier));
    }

    void missingOrEmptySerialGivesANewRandomIdentifierEachTime_data()
    {
        QTest::addColumn<std::optional<QString>>("serial");
        // An empty string and no value at all are both treated as no usable serial.
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("none") << std::optional<QString>();
    }

    void missingOrEmptySerialGivesANewRandomIdentifierEachTime()
    {
        QFETCH(std::optional<QString>, serial);
        useSerial(serial);
        StdoutCapture capture;
        const auto first = Preferences::uid();
        QVERIFY(first && isCanonicalUpperCaseUuid(*first));
        // Same value on the second call, because the first one stored it.
        QCOMPARE(Preferences::uid(), first); // stored
        removeStoredIdentifier();
        const auto second = Preferences::uid();
        QVERIFY(second && isCanonicalUpperCaseUuid(*second));
        // After removal a new random identifier is made, so two in a row differ.
        QVERIFY(*second != *first);
        // Random identifiers are never printed, unlike derived ones.
        QCOMPARE(capture.lines(), QStringList());
    }

    void identifierThatCannotBeStoredIsReturnedAllTheSame()
    {
        auto fake = std::make_unique<FakeKeychainBackend>();
        // Every add fails, so the identifier is never stored: each call derives it again, which
        // gives two serial reads and two printed lines.
        fake->failAddWith = KeychainBackend::InteractionNotAllowed;
        KeychainBackend::install(std::move(fake));
        useSerial(QStringLiteral("abc"));
        StdoutCapture capture;
        QCOMPARE(Preferences::uid(), std::optional<QString>(kAbcIdentifier));
        QCOMPARE(Preferences::uid(), std::optional<QString>(kAbcIdentifier));
        QCOMPARE(m_serial->reads, 2);
        QCOMPARE(capture.lines(), (QStringList{QStringLiteral("Your UUID is ") + kAbcIdentifier,
                                               QStringLiteral("Your UUID is ") + kAbcIdentifier}));
    }

    void macSerialNumberAsksTheInstalledSource()
    {
        useSerial(QStringLiteral("XYZ123"));
        // macSerialNumber passes on whatever the installed source gives, including no value.
        QCOMPARE(Preferences::macSerialNumber(), std::optional<QString>(QStringLiteral("XYZ123")));
        useSerial(std::nullopt);
        QCOMPARE(Preferences::macSerialNumber(), std::nullopt);
    }

    void machineSourceTakesTheFirstUsableFile_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("productSerial");
        QTest::addColumn<std::optional<QByteArray>>("machineId");
        QTest::addColumn<std::optional<QString>>("expected");
        // The trailing newline is stripped in the expected text.
        const QByteArray id = "0123456789abcdef0123456789abcdef\n";
        const std::optional<QString> idText = QStringLiteral("0123456789abcdef0123456789abcdef");
        // The product serial wins when usable; an empty, blank, unreadable or placeholder product
        // serial falls through to machine-id, and with neither usable the result is no value.
        QTest::newRow("product serial") << std::optional<QByteArray>("PF2ABCDE\n") << std::optional(id)
                                        << std::optional<QString>(QStringLiteral("PF2ABCDE"));
        QTest::newRow("empty product serial") << std::optional<QByteArray>("\n") << std::optional(id) << idText;
        QTest::newRow("blank product serial") << std::optional<QByteArray>("   ") << std::optional(id) << idText;
        QTest::newRow("unreadable product serial") << std::optional<QByteArray>() << std::optional(id) << idText;
        QTest::newRow("firmware placeholder") << std::optional<QByteArray>("To Be Filled By O.E.M.\n")
                                              << std::optional(id) << idText;
        QTest::newRow("default string") << std::optional<QByteArray>("Default string") << std::optional(id) << idText;
        QTest::newRow("nothing readable") << std::optional<QByteArray>() << std::optional<QByteArray>()
                                          << std::optional<QString>();
        // Files that exist but are empty give no value, not an empty string.
        QTest::newRow("only empty files") << std::optional<QByteArray>("") << std::optional<QByteArray>("")
                                          << std::optional<QString>();
    }

    void machineSourceTakesTheFirstUsableFile()
    {
        QFETCH(std::optional<QByteArray>, productSerial);
        QFETCH(std::optional<QByteArray>, machineId);
        QFETCH(std::optional<QString>, expected);
        QTemporaryDir dir;
        const QString serialPath = dir.filePath(QStringLiteral("product_serial"));
        const QString idPath = dir.filePath(QStringLiteral("machine-id"));
        // A row without content leaves its file uncreated, which differs from writing an empty
        // file.
        for (const auto &[path, content] : {std::pair{serialPath, productSerial}, std::pair{idPath, machineId}}) {
            if (!content)
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(*content);
        }
        // Explicit paths in order, so the real system files are never read here.
        const MachineSerialNumberSource source({serialPath, idPath});
        QCOMPARE(source.serialNumber(), expected);
    }

    void machineSourceDefaultsToDmiSerialThenMachineId()
    {
        // Order matters: the DMI product serial is tried before the machine id.
        QCOMPARE(MachineSerialNumberSource::defaultPaths(),
                 (QStringList{QStringLiteral("/sys/class/dmi/id/product_serial"), QStringLiteral("/etc/machine-id")}));
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentifier)
#include "tst_deviceidentifier.moc"
