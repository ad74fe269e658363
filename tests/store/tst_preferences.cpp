/*
 * Tests Preferences on two kinds of storage. Text items such as the token, email and VPN
 * credentials live in the keychain, and the boolean, text and protocol settings live in a private
 * defaults file that exists from initTestCase to cleanupTestCase. Before each test,
 * install(nullptr) drops any fake backend, the defaults are cleared and every keychain item is
 * removed. A test that needs refusals installs a FakeKeychainBackend, sets its failure fields, and
 * reads the printed errors through StdoutCapture. ItemAccessors and FlagAccessors rows carry
 * getter and setter function pointers, so one test body covers each item or flag, and linesOnDisk
 * shows what actually reached the file.
 */
#include "core/store/Preferences.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeKeychainBackend.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {
using Getter = std::optional<QString> (*)();
using Setter = void (*)(const std::optional<QString> &);

// One data row per keychain item: the account name paired with its Preferences getter and setter.
// The key must be the account the setter really writes, because the test reads the item back
// through copyMatching under this key.
struct ItemAccessors {
    QString key;
    Getter get;
    Setter set;
};

// Built once on the first call as a function-local static and shared by every data row. It holds
// six items; uid has no row because Preferences gives it no typed accessor here.
const QList<ItemAccessors> &itemAccessors()
{
    static const QList<ItemAccessors> accessors = {
        {QStringLiteral("token"), &Preferences::token, &Preferences::setToken},
        {QStringLiteral("email"), &Preferences::email, &Preferences::setEmail},
        {QStringLiteral("password"), &Preferences::password, &Preferences::setPassword},
        {QStringLiteral("server"), &Preferences::server, &Preferences::setServer},
        {QStringLiteral("vpnUsername"), &Preferences::vpnUsername, &Preferences::setVpnUsername},
        {QStringLiteral("vpnPassword"), &Preferences::vpnPassword, &Preferences::setVpnPassword},
    };
    return accessors;
}

// The same shape for boolean settings. Here the key is the defaults key, which the tests check
// directly against UserDefaults and against the lines in the file.
struct FlagAccessors {
    QString key;
    bool (*get)();
    void (*set)(bool);
};

// Every account that removeItems clears before and after each test. It includes uid, so that item
// is cleared as well, although no test here writes it.
const QStringList kItemKeys = {QStringLiteral("token"),       QStringLiteral("email"),       QStringLiteral("password"),
                               QStringLiteral("server"),      QStringLiteral("vpnUsername"), QStringLiteral("vpnPassword"),
                               QStringLiteral("uid")};

// Defaults keys that a fresh installation must not contain after all the getters have been read.
const QStringList kDefaultsKeys = {QStringLiteral("configId"),        QStringLiteral("ExcludeLocalNetworks"),
                                   QStringLiteral("KillSwitch"),      QStringLiteral("CompactView"),
                                   QStringLiteral("CountryConnected"), QStringLiteral("VPNProtocol"),
                                   QStringLiteral("ConnectedVPNProtocol"), QStringLiteral("onboardingShown"),
                                   QStringLiteral("termsShown"),      QStringLiteral("updated")};

// The lines of the defaults file as written on disk (another QSettings in this process would
// share the instance's unsaved state).
QStringList linesOnDisk()
{
    // Before the first write after a clear, the file may not exist. The open then fails and an
    // empty list comes back, so any contains() check on it fails.
    QFile file(UserDefaults::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting on newlines lets a test look for one whole key=value line, for example
    // configId=42.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}
} // namespace

// Registers both row structs with Qt's meta-type system, so QTest::addColumn and QFETCH can carry
// them as test data.
Q_DECLARE_METATYPE(ItemAccessors)
Q_DECLARE_METATYPE(FlagAccessors)

// Preferences over the test session's keyring and a private defaults file.
class TestPreferences : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScopedUserDefaults> m_defaults;

    // remove(key, true) must give a falsy result both when it deletes an item and when the account
    // was never written, because every key is checked. A failing QVERIFY here returns only from
    // this helper, and the caller's remaining steps still run.
    static void removeItems()
    {
        for (const QString &key : kItemKeys)
            QVERIFY(!Preferences::defaultKeychain().remove(key, true));
    }

private Q_SLOTS:
    // One private defaults scope for the whole run, created before the first test and dropped
    // after the last one.
    void initTestCase() { m_defaults = std::make_unique<ScopedUserDefaults>(); }
    void cleanupTestCase() { m_defaults.reset(); }

    // Order matters here. The fake is dropped first so that removeItems clears the real keyring
    // rather than a fake, and clearing the defaults makes every getter start from its built-in
    // default.
    void init()
    {
        KeychainBackend::install(nullptr);
        m_defaults->clear();
        removeItems();
    }

    // QtTest runs this even after a failed test, so a fake never reaches the next test and items
    // written through the real backend do not stay in the session keyring.
    void cleanup()
    {
        KeychainBackend::install(nullptr);
        removeItems();
    }

    // The group name is also the keychain's service. Comparing the two addresses requires
    // defaultKeychain to return one shared instance rather than a new object on each call.
    void keychainGroupNameIsTheSixteenCharacterIdentifier()
    {
        QCOMPARE(Preferences::keychainGroupName(), QStringLiteral("io.korvane.linux"));
        QCOMPARE(Preferences::keychainGroupName().size(), 16);
        QCOMPARE(Preferences::defaultKeychain().service(), Preferences::keychainGroupName());
        QCOMPARE(&Preferences::defaultKeychain(), &Preferences::defaultKeychain());
    }

    // Every getter falls back to its default without writing anything: 0, false for the three
    // shown flags, true for the three view and network flags, VPN for the country, and Optimal for
    // both protocols.
    void freshInstallationReadsTheDefaultsAndWritesNothing()
    {
        QCOMPARE(Preferences::configId(), 0);
        QCOMPARE(Preferences::onboardingShown(), false);
        QCOMPARE(Preferences::termsShown(), false);
        QCOMPARE(Preferences::updated(), false);
        QCOMPARE(Preferences::killSwitch(), true);
        QCOMPARE(Preferences::excludeLocalNetworks(), true);
        QCOMPARE(Preferences::compactView(), true);
        QCOMPARE(Preferences::countryConnected(), QStringLiteral("VPN"));
        QCOMPARE(Preferences::vpnProtocol(), VPNProtocol(VPNProtocol::Optimal));
        QCOMPARE(Preferences::connectedProtocol(), VPNProtocol(VPNProtocol::Optimal));
        // The bindings report the same defaults, and the protocol binding gives its raw text
        // Optimal rather than an enum number.
        QCOMPARE(Preferences::killSwitchBinding().value(), QVariant(true));
        QCOMPARE(Preferences::vpnProtocolBinding().value(), QVariant(QStringLiteral("Optimal")));

        // Flushing first means a default written during the reads above would appear both as a key
        // and as a created file.
        UserDefaults::standard().synchronize();
        for (const QString &key : kDefaultsKeys)
            QVERIFY2(!UserDefaults::standard().contains(key), qPrintable(key));
        QVERIFY(!QFile::exists(UserDefaults::filePath()));
    }

    // One row per accessor, named by its key so that a failing row names the item.
    void keychainItemStoresReadsAndRemoves_data()
    {
        QTest::addColumn<ItemAccessors>("item");
        for (const auto &item : itemAccessors())
            QTest::newRow(qPrintable(item.key)) << item;
    }

    void keychainItemStoresReadsAndRemoves()
    {
        QFETCH(ItemAccessors, item);
        // Stdout is captured across the whole cycle: a store into an empty slot, an overwrite and
        // a removal must all print nothing.
        StdoutCapture capture;
        QCOMPARE(item.get(), std::nullopt);
        // The value contains a non-ASCII character, so the byte comparison below can tell UTF-8
        // apart from other encodings.
        item.set(QStringLiteral("value \u00AE"));
        QCOMPARE(item.get(), std::optional<QString>(QStringLiteral("value \u00AE")));
        // The item is a generic password under the application's service, data = UTF-8 bytes.
        KeychainBackend::Item stored;
        // Reads straight from the system backend under the application's service and the row's
        // key, which bypasses Preferences.
        QCOMPARE(KeychainBackend::system().copyMatching(QStringLiteral("io.korvane.linux"), item.key, &stored),
                 int(KeychainBackend::Success));
        QCOMPARE(stored.data, QStringLiteral("value \u00AE").toUtf8());
        item.set(QStringLiteral("changed"));
        QCOMPARE(item.get(), std::optional<QString>(QStringLiteral("changed")));
        // Setting nullopt deletes the item, and the getter then reports no value, which differs
        // from empty text.
        item.set(std::nullopt);
        QCOMPARE(item.get(), std::nullopt);
        QCOMPARE(capture.lines(), QStringList());
    }

    // After init the email item does not exist, and removing it anyway counts as success with no
    // printed line.
    void removingAnAbsentItemPrintsNothing()
    {
        StdoutCapture capture;
        Preferences::setEmail(std::nullopt);
        QCOMPARE(Preferences::email(), std::nullopt);
        QCOMPARE(capture.lines(), QStringList());
    }

    // An empty QString is a value: it is stored, and it reads back as an engaged optional. Only
    // nullopt deletes the item.
    void emptyTextIsStoredNotRemoved()
    {
        Preferences::setToken(QString());
        QCOMPARE(Preferences::token(), std::optional<QString>(QString()));
        QVERIFY(Preferences::token().has_value());
        Preferences::setToken(std::nullopt);
        QVERIFY(!Preferences::token().has_value());
    }

    void dataThatIsNotUtf8ReadsAsNoText()
    {
        // Stores raw bytes through the keychain's byte overload, bypassing the text setter. The
        // token getter must report data that does not decode as no value rather than as text.
        QVERIFY(!Preferences::defaultKeychain().set(QByteArray("\xff\xfe\x41"), QStringLiteral("token"), true));
        QCOMPARE(Preferences::token(), std::nullopt);
        Preferences::setToken(std::nullopt);
    }

    void failedSaveIsPrintedAndKeepsThePreviousValue()
    {
        // The raw pointer is taken before ownership moves into install, so the test can still
        // change the fake's failure fields while the fake is installed.
        auto fake = std::make_unique<FakeKeychainBackend>();
        auto *keychain = fake.get();
        KeychainBackend::install(std::move(fake));
        Preferences::setServer(QStringLiteral("old.example"));
        // Both add and update are refused, so the write fails whichever path setServer takes for
        // an existing item.
        keychain->failAddWith = KeychainBackend::InteractionNotAllowed;
        keychain->failUpdateWith = KeychainBackend::InteractionNotAllowed;

        StdoutCapture capture;
        Preferences::setServer(QStringLiteral("new.example"));
        // Exactly one line is printed: the saving prefix followed by the backend's message for
        // that status.
        QCOMPARE(capture.lines(),
                 QStringList{QStringLiteral("saving value to keychain error: ")
                             + KeychainBackend::statusMessage(KeychainBackend::InteractionNotAllowed)});
        // The refused write leaves the value stored earlier readable.
        QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("old.example")));
    }

    // The VPN credentials are stored together, answered on the event loop after the call;
    // each failed write is printed as its setter prints it, and none stops the others.
    void vpnCredentialsAreStoredTogether_data()
    {
        // The status is an int so it can go straight into the fake's failWith and into
        // statusMessage.
        QTest::addColumn<int>("refusal");
        QTest::newRow("stored") << int(KeychainBackend::Success);
        QTest::newRow("refused") << int(KeychainBackend::InteractionNotAllowed);
    }

    void vpnCredentialsAreStoredTogether()
    {
        QFETCH(int, refusal);
        FakeKeychainBackend *fake = nullptr;
        // Only the refused row installs a fake; the stored row runs against the system keyring.
        // server is written before failWith is set, so the old value can be checked at the end.
        if (refusal != KeychainBackend::Success) {
            // This install overload returns the installed fake itself, unlike the unique_ptr form
            // used by the other tests.
            fake = FakeKeychainBackend::install();
            Preferences::setServer(QStringLiteral("old.example"));
            fake->failWith = refusal;
        }
        StdoutCapture capture;
        int completions = 0;
        Preferences::setVpnCredentials(QStringLiteral("eap-user"), QStringLiteral("eap \u00AE secret"),
                                       QStringLiteral("de1.vpn.example"), [&completions] { ++completions; });
        // Zero right after the call, in both rows: the completion always arrives later on the
        // event loop, even when every write was refused.
        QCOMPARE(completions, 0);
        // QTRY spins the event loop for up to 5000 ms until the callback has run once.
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 5000);
        if (refusal == KeychainBackend::Success) {
            QCOMPARE(capture.lines(), QStringList());
            QCOMPARE(Preferences::vpnUsername(), std::optional<QString>(QStringLiteral("eap-user")));
            QCOMPARE(Preferences::vpnPassword(), std::optional<QString>(QStringLiteral("eap \u00AE secret")));
            QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("de1.vpn.example")));
            return;
        }
        const QString line = QStringLiteral("saving value to keychain error: ") + KeychainBackend::statusMessage(refusal);
        // Three identical lines, one for each credential write (username, password, server), show
        // that each refusal was printed and none stopped the writes after it.
        QCOMPARE(capture.lines(), (QStringList{line, line, line}));
        // failWith is reset before the reads back. server still holds the value written before the
        // refusals, and the username, never stored, reads as no value.
        fake->failWith = KeychainBackend::Success;
        QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("old.example")));
        QCOMPARE(Preferences::vpnUsername(), std::nullopt);
    }

    void failedRemovalFallsBackToEmptyData()
    {
        auto fake = std::make_unique<FakeKeychainBackend>();
        auto *keychain = fake.get();
        KeychainBackend::install(std::move(fake));
        Preferences::setToken(QStringLiteral("secret-token"));
        // Only removal is refused. Update still works, and the setter's fallback uses it.
        keychain->failRemoveWith = KeychainBackend::AuthFailed;

        StdoutCapture capture;
        // The refused delete prints the removing error, and the setter then overwrites the item
        // with empty data through a single update.
        Preferences::setToken(std::nullopt);
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("removing value to keychain error: ")
                                              + KeychainBackend::statusMessage(KeychainBackend::AuthFailed)});
        // The item is still there, with empty data: it reads as the empty text, not as no value.
        QCOMPARE(Preferences::token(), std::optional<QString>(QString()));
        // The first setToken created the item with an add (as the success test shows through its
        // counters), so this one update is the fallback write of empty data.
        QCOMPARE(keychain->updates, 1);
    }

    void failedRemovalAndFailedFallbackPrintBothErrors()
    {
        auto fake = std::make_unique<FakeKeychainBackend>();
        auto *keychain = fake.get();
        KeychainBackend::install(std::move(fake));
        Preferences::setPassword(QStringLiteral("hunter2"));
        keychain->failRemoveWith = KeychainBackend::AuthFailed;
        // Now the fallback fails too, so neither the remove nor the update changes the item.
        keychain->failUpdateWith = KeychainBackend::IO;

        StdoutCapture capture;
        Preferences::setPassword(std::nullopt);
        // Each failure prints its own line, the removing error first and then the clearing error,
        // with the prefix matching the step.
        QCOMPARE(capture.lines(),
                 (QStringList{QStringLiteral("removing value to keychain error: ")
                                  + KeychainBackend::statusMessage(KeychainBackend::AuthFailed),
                              QStringLiteral("clearing value to keychain error: ")
                                  + KeychainBackend::statusMessage(KeychainBackend::IO)}));
        // Because both steps failed, the original password still reads back.
        QCOMPARE(Preferences::password(), std::optional<QString>(QStringLiteral("hunter2")));
    }

    // The counters confirm the path taken. Storing into an empty slot adds once, a successful
    // removal removes once, and because it succeeded no update follows.
    void successfulRemovalTriesNoFallback()
    {
        auto fake = std::make_unique<FakeKeychainBackend>();
        auto *keychain = fake.get();
        KeychainBackend::install(std::move(fake));
        Preferences::setVpnUsername(QStringLiteral("user"));
        StdoutCapture capture;
        Preferences::setVpnUsername(std::nullopt);
        QCOMPARE(keychain->removes, 1);
        QCOMPARE(keychain->adds, 1);
        QCOMPARE(keychain->updates, 0);
        QCOMPARE(Preferences::vpnUsername(), std::nullopt);
        QCOMPARE(capture.lines(), QStringList());
    }

    void booleanSettingsStoreAndReadBack_data()
    {
        QTest::addColumn<FlagAccessors>("setting");
        QTest::newRow("ExcludeLocalNetworks") << FlagAccessors{QStringLiteral("ExcludeLocalNetworks"),
                                                               &Preferences::excludeLocalNetworks,
                                                               &Preferences::setExcludeLocalNetworks};
        QTest::newRow("KillSwitch") << FlagAccessors{QStringLiteral("KillSwitch"), &Preferences::killSwitch,
                                                     &Preferences::setKillSwitch};
        QTest::newRow("CompactView") << FlagAccessors{QStringLiteral("CompactView"), &Preferences::compactView,
                                                      &Preferences::setCompactView};
    }

    // False is written first because all three flags default to true, so reading false proves a
    // stored value. contains() confirms that the key now exists in the defaults.
    void booleanSettingsStoreAndReadBack()
    {
        QFETCH(FlagAccessors, setting);
        setting.set(false);
        QCOMPARE(setting.get(), false);
        QCOMPARE(UserDefaults::standard().boolean(setting.key), false);
        QVERIFY(UserDefaults::standard().contains(setting.key));
        setting.set(true);
        QCOMPARE(setting.get(), true);
        // Read as a generic object as well, so the stored value must convert to bool when read
        // untyped.
        QCOMPARE(UserDefaults::standard().object(setting.key).toBool(), true);
    }

    void countryConnectedStoresText()
    {
        // Text with an embedded newline survives the round trip, both through Preferences and
        // straight from the defaults.
        Preferences::setCountryConnected(QStringLiteral("Optimal region\nGermany"));
        QCOMPARE(Preferences::countryConnected(), QStringLiteral("Optimal region\nGermany"));
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("CountryConnected")),
                 std::optional<QString>(QStringLiteral("Optimal region\nGermany")));
    }

    // Protocols are stored as their raw value text, not as enum numbers. The two keys are
    // independent, so setting the connected protocol leaves vpnProtocol unchanged.
    void protocolSettingsAreStoredAsRawText()
    {
        Preferences::setVpnProtocol(VPNProtocol::OpenVPNudp);
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("VPNProtocol")),
                 std::optional<QString>(QStringLiteral("OpenVPN\u00AE UDP")));
        QCOMPARE(Preferences::vpnProtocol(), VPNProtocol(VPNProtocol::OpenVPNudp));
        Preferences::setConnectedProtocol(VPNProtocol::IKEv2);
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("ConnectedVPNProtocol")),
                 std::optional<QString>(QStringLiteral("IPSecIKEv2")));
        QCOMPARE(Preferences::connectedProtocol(), VPNProtocol(VPNProtocol::IKEv2));
        QCOMPARE(Preferences::vpnProtocol(), VPNProtocol(VPNProtocol::OpenVPNudp));
    }

    // Each row is close to a raw value but not equal to it: the enum case name, the text without
    // its sign, a lower-case spelling, and empty text.
    void storedProtocolTextThatIsNoRawValueReadsOptimal_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("case name") << QStringLiteral("IKEv2");
        QTest::newRow("without the sign") << QStringLiteral("OpenVPN UDP");
        QTest::newRow("lower case") << QStringLiteral("optimal");
        QTest::newRow("empty") << QString();
    }

    void storedProtocolTextThatIsNoRawValueReadsOptimal()
    {
        QFETCH(QString, stored);
        // Written directly to the defaults, bypassing the typed setters, which only ever store
        // valid raw values.
        UserDefaults::standard().set(stored, QStringLiteral("VPNProtocol"));
        UserDefaults::standard().set(stored, QStringLiteral("ConnectedVPNProtocol"));
        // Stored text that matches no raw value exactly reads as Optimal for both getters and for
        // the binding, with no error.
        QCOMPARE(Preferences::vpnProtocol(), VPNProtocol(VPNProtocol::Optimal));
        QCOMPARE(Preferences::connectedProtocol(), VPNProtocol(VPNProtocol::Optimal));
        QCOMPARE(Preferences::vpnProtocolBinding().value(), QVariant(QStringLiteral("Optimal")));
    }

    void protocolBindingIgnoresTextThatIsNoRawValue()
    {
        // The protocol is set to Wireguard first, so the getter shows whether the binding writes
        // below change it.
        Preferences::setVpnProtocol(VPNProtocol::Wireguard);
        Preferences::vpnProtocolBinding().setValue(QStringLiteral("Wireguard"));
        QCOMPARE(Preferences::vpnProtocol(), VPNProtocol(VPNProtocol::Wireguard));
        // Writing through the binding the text that the typed getter then reports as OpenVPNtcp
        // reaches vpnProtocol.
        Preferences::vpnProtocolBinding().setValue(QStringLiteral("OpenVPN\u00AE TCP"));
        QCOMPARE(Preferences::vpnProtocol(), VPNProtocol(VPNProtocol::OpenVPNtcp));
    }

    void bindingIsOneObjectPerKey()
    {
        // Each binding accessor returns one long-lived object per key, and each one binds exactly
        // the defaults key shown.
        QCOMPARE(&Preferences::killSwitchBinding(), &Preferences::killSwitchBinding());
        QVERIFY(&Preferences::killSwitchBinding() != &Preferences::compactViewBinding());
        QCOMPARE(Preferences::excludeLocalNetworksBinding().key(), QStringLiteral("ExcludeLocalNetworks"));
        QCOMPARE(Preferences::killSwitchBinding().key(), QStringLiteral("KillSwitch"));
        QCOMPARE(Preferences::compactViewBinding().key(), QStringLiteral("CompactView"));
        QCOMPARE(Preferences::countryConnectedBinding().key(), QStringLiteral("CountryConnected"));
        QCOMPARE(Preferences::vpnProtocolBinding().key(), QStringLiteral("VPNProtocol"));
        QCOMPARE(Preferences::connectedProtocolBinding().key(), QStringLiteral("ConnectedVPNProtocol"));
    }

    // Every StoredSetting on CompactView emits valueChanged for a write made by any path: the
    // Preferences setter, the shared binding, a separately built setting, or UserDefaults
    // directly. A binding on another key stays silent.
    void everyHolderOfAKeySeesEachWrite()
    {
        // The binding, and a view's own stored setting on the same key.
        StoredSetting viewsOwn(QStringLiteral("CompactView"), StoredSetting::Type::Boolean, true);
        QSignalSpy bindingSpy(&Preferences::compactViewBinding(), &StoredSetting::valueChanged);
        QSignalSpy ownSpy(&viewsOwn, &StoredSetting::valueChanged);
        QSignalSpy otherKeySpy(&Preferences::killSwitchBinding(), &StoredSetting::valueChanged);

        Preferences::setCompactView(false);
        viewsOwn.setValue(true);
        Preferences::compactViewBinding().setValue(false);
        UserDefaults::standard().set(true, QStringLiteral("CompactView"));
        Preferences::compactViewBinding().setValue(true); // the same value again is still a write

        // Five writes produce five signals, in order, on both objects. The fifth repeats true and
        // still emits, so a signal does not mean the value changed.
        const QList<bool> expected = {false, true, false, true, true};
        for (QSignalSpy *spy : {&bindingSpy, &ownSpy}) {
            QCOMPARE(spy->count(), expected.size());
            for (int i = 0; i < expected.size(); ++i)
                QCOMPARE(spy->at(i).at(0).toBool(), expected.at(i));
        }
        QCOMPARE(otherKeySpy.count(), 0);
        // The separate object's boolValue follows the last write, which was made through the
        // shared binding.
        QCOMPARE(viewsOwn.boolValue(), true);
    }

    void configIdIsStoredAndSynchronized()
    {
        // setConfigId reaches the file without an explicit synchronize, which is why the
        // configId=42 line is already on disk.
        Preferences::setConfigId(42);
        QCOMPARE(Preferences::configId(), 42);
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("configId")), 42);
        QVERIFY(linesOnDisk().contains(QStringLiteral("configId=42")));
        // The qint64 minimum checks that the full signed 64-bit range survives storage.
        Preferences::setConfigId(std::numeric_limits<qint64>::min());
        QCOMPARE(Preferences::configId(), std::numeric_limits<qint64>::min());
    }

    void flagsAreStoredAndSynchronized_data()
    {
        QTest::addColumn<FlagAccessors>("flag");
        QTest::newRow("onboardingShown") << FlagAccessors{QStringLiteral("onboardingShown"),
                                                          &Preferences::onboardingShown,
                                                          &Preferences::setOnboardingShown};
        QTest::newRow("termsShown") << FlagAccessors{QStringLiteral("termsShown"), &Preferences::termsShown,
                                                     &Preferences::setTermsShown};
        QTest::newRow("updated") << FlagAccessors{QStringLiteral("updated"), &Preferences::updated,
                                                  &Preferences::setUpdated};
    }

    // Each set of a flag is written through to the file, showing up as a key=true or key=false
    // line right after the call.
    void flagsAreStoredAndSynchronized()
    {
        QFETCH(FlagAccessors, flag);
        flag.set(true);
        QCOMPARE(flag.get(), true);
        QVERIFY(linesOnDisk().contains(flag.key + QStringLiteral("=true")));
        flag.set(false);
        QCOMPARE(flag.get(), false);
        QVERIFY(linesOnDisk().contains(flag.key + QStringLiteral("=false")));
    }

    void keysAreConstantsEqualToTheirNames_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("name");
        // These Keys constants equal their own names. The vpnProtocol constant is therefore lower
        // camel case, unlike the VPNProtocol key the protocol binding uses.
        QTest::newRow("onboardingShown") << QString(Preferences::Keys::onboardingShown) << QStringLiteral("onboardingShown");
        QTest::newRow("termsShown") << QString(Preferences::Keys::termsShown) << QStringLiteral("termsShown");
        QTest::newRow("reconnect") << QString(Preferences::Keys::reconnect) << QStringLiteral("reconnect");
        QTest::newRow("token") << QString(Preferences::Keys::token) << QStringLiteral("token");
        QTest::newRow("email") << QString(Preferences::Keys::email) << QStringLiteral("email");
        QTest::newRow("uid") << QString(Preferences::Keys::uid) << QStringLiteral("uid");
        QTest::newRow("server") << QString(Preferences::Keys::server) << QStringLiteral("server");
        QTest::newRow("password") << QString(Preferences::Keys::password) << QStringLiteral("password");
        QTest::newRow("vpnProtocol") << QString(Preferences::Keys::vpnProtocol) << QStringLiteral("vpnProtocol");
        QTest::newRow("vpnPassword") << QString(Preferences::Keys::vpnPassword) << QStringLiteral("vpnPassword");
        QTest::newRow("vpnUsername") << QString(Preferences::Keys::vpnUsername) << QStringLiteral("vpnUsername");
        QTest::newRow("sharedSecret") << QString(Preferences::Keys::sharedSecret) << QStringLiteral("sharedSecret");
        QTest::newRow("updated") << QString(Preferences::Keys::updated) << QStringLiteral("updated");
        QTest::newRow("configId") << QString(Preferences::Keys::configId) << QStringLiteral("configId");
    }

    void keysAreConstantsEqualToTheirNames()
    {
        QFETCH(QString, value);
        QFETCH(QString, name);
        QCOMPARE(value, name);
    }
};

// Creates a core application without a GUI, which gives the event loop the asynchronous
// credentials callback needs.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
