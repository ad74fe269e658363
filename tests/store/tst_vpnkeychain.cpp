/*
 * Tests VPNKeychain::persistentReferenceFor against the session keyring, checking when the VPN
 * password item is looked up, updated in place or added, and that its persistent reference stays
 * stable. init wraps a SecretServiceBackend in a CountingKeychainBackend and installs it, clears
 * the password through Preferences, then zeroes the counters so only the call under test is
 * counted. cleanup uninstalls the backend and clears the password again. The failure tests install
 * a FakeKeychainBackend instead, with per-operation failure codes, and check how those surface as
 * Error values.
 */
#include "core/store/Preferences.h"
#include "core/store/VPNKeychain.h"
#include "platform/keychain/SecretServiceBackend.h"
#include "store/CountingKeychainBackend.h"
#include "support/FakeKeychainBackend.h"

#include <QtTest>

namespace {
// The tests assume Preferences stores its password under this account and service(), since they
// compare items read here with what Preferences writes and reads.
const QString kAccount = QStringLiteral("vpnPassword");

// Returns the reference, or logs the error and returns an empty array, so a failed call shows up
// as a QCOMPARE mismatch instead of a std::bad_variant_access.
QByteArray referenceOf(const VPNKeychain::Result &result)
{
    if (const auto *reference = std::get_if<QByteArray>(&result))
        return *reference;
    qWarning("unexpected error: %s", qPrintable(std::get<Error>(result).localizedDescription()));
    return {};
}
} // namespace

// The VPN password reference over the test session's keyring, counting the keychain calls.
class TestVPNKeychain : public QObject
{
    Q_OBJECT

    CountingKeychainBackend *m_counter = nullptr;

    static QString service() { return Preferences::keychainGroupName(); }

    // Reads the item straight from the installed backend, bypassing VPNKeychain; on any
    // non-Success status it returns a default Item so later comparisons fail visibly.
    KeychainBackend::Item stored() const
    {
        KeychainBackend::Item item;
        if (KeychainBackend::system().copyMatching(service(), kAccount, &item) != KeychainBackend::Success)
            return {};
        return item;
    }

private Q_SLOTS:
    void init()
    {
        auto counter = std::make_unique<CountingKeychainBackend>(std::make_unique<SecretServiceBackend>());
        m_counter = counter.get();
        KeychainBackend::install(std::move(counter));
        // Clearing goes through the counting backend, which is why the counts are reset only
        // afterwards.
        Preferences::setVpnPassword(std::nullopt);
        m_counter->resetCounts();
    }

    void cleanup()
    {
        // m_counter points into the backend dropped here, so it is valid only between init and
        // cleanup.
        KeychainBackend::install(nullptr);
        Preferences::setVpnPassword(std::nullopt);
    }

    void itemJustStoredWithTheSamePasswordIsNeitherAddedNorUpdated()
    {
        // A non-ASCII password only matches if Preferences stores it as the same UTF-8 bytes that
        // toUtf8 produces below; a match costs one lookup and no write.
        Preferences::setVpnPassword(QStringLiteral("p\u00e4ss"));
        const QByteArray itemPath = stored().persistentReference;
        m_counter->resetCounts();

        const auto result = VPNKeychain::persistentReferenceFor(service(), kAccount, QStringLiteral("p\u00e4ss").toUtf8());
        QCOMPARE(referenceOf(result), itemPath);
        QCOMPARE(m_counter->lookups, 1);
        QCOMPARE(m_counter->adds, 0);
        QCOMPARE(m_counter->updates, 0);
    }

    void differentPasswordIsUpdatedInPlaceAndKeepsItsReference()
    {
        Preferences::setVpnPassword(QStringLiteral("old"));
        const QByteArray itemPath = stored().persistentReference;
        m_counter->resetCounts();

        // "new" differs from the stored "old", so exactly one update and no add is expected; the
        // reference must not change and Preferences must see the new value.
        const auto result = VPNKeychain::persistentReferenceFor(service(), kAccount, "new");
        QCOMPARE(referenceOf(result), itemPath);
        QCOMPARE(m_counter->adds, 0);
        QCOMPARE(m_counter->updates, 1);
        QCOMPARE(stored().data, QByteArray("new"));
        QCOMPARE(stored().persistentReference, itemPath);
        QCOMPARE(Preferences::vpnPassword(), std::optional<QString>(QStringLiteral("new")));
    }

    void missingItemIsAddedAndItsNewReferenceReturned()
    {
        const auto result = VPNKeychain::persistentReferenceFor(service(), kAccount, "fresh");
        const QByteArray reference = referenceOf(result);
        QVERIFY(!reference.isEmpty());
        QCOMPARE(m_counter->adds, 1);
        QCOMPARE(m_counter->updates, 0);
        QCOMPARE(stored().persistentReference, reference);
        // The same item the preferences read.
        QCOMPARE(Preferences::vpnPassword(), std::optional<QString>(QStringLiteral("fresh")));
    }

    void emptyPasswordIsStoredAndComparedAsZeroBytes()
    {
        // An empty QByteArray and "" are both zero bytes, so the second call must find the first
        // item unchanged, and Preferences reads it as an empty string rather than nullopt.
        const QByteArray reference = referenceOf(VPNKeychain::persistentReferenceFor(service(), kAccount, QByteArray()));
        QVERIFY(!reference.isEmpty());
        QCOMPARE(m_counter->adds, 1);
        m_counter->resetCounts();
        QCOMPARE(referenceOf(VPNKeychain::persistentReferenceFor(service(), kAccount, "")), reference);
        QCOMPARE(m_counter->adds, 0);
        QCOMPARE(m_counter->updates, 0);
        QCOMPARE(Preferences::vpnPassword(), std::optional<QString>(QString()));
    }

    void referenceResolvesToThePasswordBytes()
    {
        // The explicit length keeps the embedded NUL and the byte after it, so the round trip
        // through copyData covers arbitrary binary data.
        const QByteArray password("s3cr\xc3\xa9t\x00\x01", 8);
        const QByteArray reference = referenceOf(VPNKeychain::persistentReferenceFor(service(), kAccount, password));
        QByteArray data;
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, password);

        QCOMPARE(referenceOf(VPNKeychain::persistentReferenceFor(service(), kAccount, "changed")), reference);
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, QByteArray("changed"));
    }

    // Each row makes one fake operation fail with a status; itemExists decides whether the call
    // goes on to update or to add, and code is the status expected in the Error.
    void keychainFailuresBecomeStatusErrors_data()
    {
        QTest::addColumn<int>("failCopy");
        QTest::addColumn<int>("failAdd");
        QTest::addColumn<int>("failUpdate");
        QTest::addColumn<bool>("itemExists");
        QTest::addColumn<int>("code");
        QTest::newRow("lookup") << int(KeychainBackend::InteractionNotAllowed) << 0 << 0 << true
                                << int(KeychainBackend::InteractionNotAllowed);
        QTest::newRow("add") << 0 << int(KeychainBackend::NotAvailable) << 0 << false
                             << int(KeychainBackend::NotAvailable);
        // Even when the lookup found nothing, a DuplicateItem from the add is returned as an error
        // rather than retried.
        QTest::newRow("add of an item that appeared meanwhile")
            << 0 << int(KeychainBackend::DuplicateItem) << 0 << false << int(KeychainBackend::DuplicateItem);
        QTest::newRow("update") << 0 << 0 << int(KeychainBackend::AuthFailed) << true << int(KeychainBackend::AuthFailed);
    }

    void keychainFailuresBecomeStatusErrors()
    {
        QFETCH(int, failCopy);
        QFETCH(int, failAdd);
        QFETCH(int, failUpdate);
        QFETCH(bool, itemExists);
        QFETCH(int, code);
        auto fake = std::make_unique<FakeKeychainBackend>();
        if (itemExists)
            fake->putItem(service(), kAccount, "/fake/1", "old");
        fake->failCopyMatchingWith = failCopy;
        fake->failAddWith = failAdd;
        fake->failUpdateWith = failUpdate;
        KeychainBackend::install(std::move(fake));

        const auto result = VPNKeychain::persistentReferenceFor(service(), kAccount, "new");
        QVERIFY(std::holds_alternative<Error>(result));
        // Errors carry the status domain and raw code with an empty description.
        QCOMPARE(std::get<Error>(result), (Error{QStringLiteral("NSOSStatusErrorDomain"), code, QString()}));
    }

    void lookupWithoutReferenceIsAnError()
    {
        auto fake = std::make_unique<FakeKeychainBackend>();
        // The item exists with matching data but an empty persistent reference; this is reported
        // as an IO error, and neither an update nor an add is attempted.
        fake->putItem(service(), kAccount, QByteArray(), "same");
        auto *keychain = fake.get();
        KeychainBackend::install(std::move(fake));

        const auto result = VPNKeychain::persistentReferenceFor(service(), kAccount, "same");
        QVERIFY(std::holds_alternative<Error>(result));
        QCOMPARE(std::get<Error>(result).domain, QStringLiteral("NSOSStatusErrorDomain"));
        QCOMPARE(std::get<Error>(result).code, KeychainBackend::IO);
        QCOMPARE(keychain->updates, 0);
        QCOMPARE(keychain->adds, 0);
    }
};

QTEST_GUILESS_MAIN(TestVPNKeychain)
#include "tst_vpnkeychain.moc"
