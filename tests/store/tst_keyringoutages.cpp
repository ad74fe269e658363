#include "core/store/Preferences.h"
#include "core/store/VPNKeychain.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/keychain/SecretServiceBackend.h"
#include "store/PrivateKeyring.h"
#include "support/FixedSerialNumberSource.h"
#include "support/StdoutCapture.h"

#include <QTemporaryDir>
#include <QtTest>

// The keychain when its Secret Service is locked, missing, restarted or unresponsive. The test
// runs its own session bus and keyring daemon (password "right"), so it can do all of that
// without touching the shared keyring.
class TestKeyringOutages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<PrivateKeyring> m_keyring;

    static QString line(const char *prefix, int status)
    {
        return QString::fromLatin1(prefix) + KeychainBackend::statusMessage(status);
    }

    // Everything a caller can do, when nothing can be read or written: reads give no value,
    // writes print their failure, nothing reaches the caller.
    static void verifyRefusesEverything(int status)
    {
        QCOMPARE(Preferences::token(), std::nullopt);
        QCOMPARE(Preferences::email(), std::nullopt);

        StdoutCapture capture;
        Preferences::setToken(QStringLiteral("new-token"));
        Preferences::setToken(std::nullopt);
        QCOMPARE(capture.lines(), (QStringList{line("saving value to keychain error: ", status),
                                               line("removing value to keychain error: ", status),
                                               line("clearing value to keychain error: ", status)}));

        const auto reference = VPNKeychain::persistentReferenceFor(Preferences::keychainGroupName(),
                                                                   QStringLiteral("vpnPassword"), "pw");
        QVERIFY(std::holds_alternative<Error>(reference));
        QCOMPARE(std::get<Error>(reference), (Error{QStringLiteral("NSOSStatusErrorDomain"), status, QString()}));
    }

    // Stores the token "kept" while the keyring is open, and returns its reference.
    static QByteArray storeKeptToken()
    {
        Preferences::setToken(QStringLiteral("kept"));
        KeychainBackend::Item item;
        if (KeychainBackend::system().copyMatching(Preferences::keychainGroupName(), QStringLiteral("token"), &item)
            != KeychainBackend::Success)
            return {};
        return item.persistentReference;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_keyring = std::make_unique<PrivateKeyring>(m_root.path());
        QVERIFY(m_keyring->busRunning());
        // Before anything in this process connects to a session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_keyring->busAddress().toUtf8());
        qunsetenv("DISPLAY");
        SerialNumberSource::install(std::make_unique<FixedSerialNumberSource>(QStringLiteral("abc")));
    }

    void cleanupTestCase()
    {
        KeychainBackend::install(nullptr);
        SerialNumberSource::install(nullptr);
        m_keyring.reset();
    }

    void init()
    {
        KeychainBackend::install(nullptr);
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        Preferences::setToken(std::nullopt);
        QVERIFY(!QTest::currentTestFailed());
    }

    void cleanup() { KeychainBackend::install(nullptr); }

    void lockedCollectionRefusesWithoutPromptingAndKeepsItsItems()
    {
        const QByteArray reference = storeKeptToken();
        QVERIFY(!reference.isEmpty());
        QVERIFY(m_keyring->lockDefaultCollection());

        verifyRefusesEverything(KeychainBackend::InteractionNotAllowed);
        QByteArray data;
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::InteractionNotAllowed));

        // The identifier is still computed and returned; storing it fails silently.
        StdoutCapture capture;
        QCOMPARE(Preferences::uid(), std::optional<QString>(QStringLiteral("BA7816BF-8F01-CFEA-4141-40DE5DAE2223")));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("Your UUID is BA7816BF-8F01-CFEA-4141-40DE5DAE2223")});

        // Unlocked again, nothing was lost.
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, QByteArray("kept"));
    }

    void keyringOpenedWithTheWrongPasswordIsTreatedAsLocked()
    {
        QVERIFY(!storeKeptToken().isEmpty());
        QVERIFY(m_keyring->startDaemon(QByteArray("wrong")));
        verifyRefusesEverything(KeychainBackend::InteractionNotAllowed);
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
    }

    void restartedDaemonIsReachedAgainAtOnce()
    {
        const QByteArray reference = storeKeptToken();
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        QByteArray data;
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, QByteArray("kept"));
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        StdoutCapture capture;
        Preferences::setToken(QStringLiteral("rewritten"));
        QCOMPARE(capture.lines(), QStringList());
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("rewritten")));
    }

    void vanishedDaemonIsNotAvailable()
    {
        QVERIFY(!storeKeptToken().isEmpty());
        m_keyring->stopDaemon();
        verifyRefusesEverything(KeychainBackend::NotAvailable);
    }

    void unresponsiveDaemonIsGivenUpAfterTheTimeout()
    {
        const QByteArray reference = storeKeptToken();
        KeychainBackend::install(std::make_unique<SecretServiceBackend>(std::chrono::milliseconds(300)));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        m_keyring->pauseDaemon();
        verifyRefusesEverything(KeychainBackend::NotAvailable);
        QByteArray data;
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::NotAvailable));
        m_keyring->resumeDaemon();
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
    }

    void keyringWithoutDefaultCollectionIsNotAvailableAndPromptsNothing()
    {
        // A daemon started without a password on a new home has no login keyring and no
        // default alias; making one would need a prompt.
        QVERIFY(m_keyring->startDaemon(std::nullopt, QStringLiteral("empty-home")));
        verifyRefusesEverything(KeychainBackend::NotAvailable);
        QCOMPARE(Preferences::uid(), std::optional<QString>(QStringLiteral("BA7816BF-8F01-CFEA-4141-40DE5DAE2223")));
    }
};

QTEST_GUILESS_MAIN(TestKeyringOutages)
#include "tst_keyringoutages.moc"
