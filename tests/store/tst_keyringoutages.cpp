/*
 * Drives Preferences and the process's KeychainBackend against a private session bus and keyring
 * daemon run by PrivateKeyring, which the tests break on purpose: locked, opened with the wrong
 * password, without a default collection, stopped, restarted or paused with SIGSTOP. initTestCase
 * exports that bus's address before anything connects. init restarts the daemon unlocked with
 * "right" and clears the token, so each test starts from an open keyring. Asynchronous calls are
 * awaited by running the event loop until a deadline. InterruptingBackend wraps the real backend
 * to stop or pause the daemon at a chosen write of a log-in, and verifyOneAccount then checks that
 * no mixed account is left.
 */
#include "core/store/Preferences.h"
#include "core/store/VPNKeychain.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/keychain/SecretServiceBackend.h"
#include "store/PrivateKeyring.h"
#include "support/FixedSerialNumberSource.h"
#include "support/StdoutCapture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Passes every call to the real keyring and runs `beforeWrite` (with the number of writes
// before it) ahead of each add, update and remove, to break the keyring in the middle of a
// sequence of writes.
class InterruptingBackend final : public KeychainBackend
{
public:
    // Writes are counted from zero across add, update and remove together; reads, reference
    // lookups and collection preparation pass straight through and are not counted.
    InterruptingBackend(std::unique_ptr<KeychainBackend> inner, std::function<void(int)> beforeWrite)
        : m_inner(std::move(inner))
        , m_beforeWrite(std::move(beforeWrite))
    {
    }
    int copyMatching(const QString &service, const QString &account, Item *item) override
    {
        return m_inner->copyMatching(service, account, item);
    }
    int add(const QString &service, const QString &account, const QByteArray &data, QByteArray *reference) override
    {
        // Post-increment: the first write sees 0, and the hook runs before the write is sent, so a
        // hook at index 4 breaks the daemon just ahead of the fifth write.
        m_beforeWrite(m_writes++);
        return m_inner->add(service, account, data, reference);
    }
    int update(const QString &service, const QString &account, const QByteArray &data) override
    {
        m_beforeWrite(m_writes++);
        return m_inner->update(service, account, data);
    }
    int remove(const QString &service, const QString &account) override
    {
        m_beforeWrite(m_writes++);
        return m_inner->remove(service, account);
    }
    int copyData(const QByteArray &reference, QByteArray *data) override { return m_inner->copyData(reference, data); }
    void prepareDefaultCollection(std::function<void(int)> done) override
    {
        // Forwarded so the unlock and creation prompts still happen behind the wrapper.
        m_inner->prepareDefaultCollection(std::move(done));
    }

private:
    std::unique_ptr<KeychainBackend> m_inner;
    std::function<void(int)> m_beforeWrite;
    int m_writes = 0;
};

// Stores an account and waits for the outcome.
std::optional<std::optional<Error>> storeAccount(const QString &token, const QString &email, const QString &password,
                                                 int waitMilliseconds = 20000)
{
    // Outer empty: no answer before the deadline. Inner empty: the account was stored. Inner
    // error: the store failed.
    std::optional<std::optional<Error>> outcome;
    Preferences::storeAccount(token, email, password, [&outcome](std::optional<Error> error) { outcome = error; });
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop so the asynchronous callback can arrive; polls every 10 ms until
    // it has or the deadline passes.
    while (!outcome && clock.elapsed() < waitMilliseconds)
        QTest::qWait(10);
    return outcome;
}

// Runs a batch on the process's backend and waits for its answer (no value when none came).
std::optional<QList<int>> storeEach(const QList<KeychainBackend::Write> &writes, int waitMilliseconds = 5000)
{
    std::optional<QList<int>> answer;
    // The callback gets one status for each write, in order.
    KeychainBackend::system().storeEach(Preferences::keychainGroupName(), writes,
                                        [&answer](const QList<int> &statuses) { answer = statuses; });
    QElapsedTimer clock;
    clock.start();
    while (!answer && clock.elapsed() < waitMilliseconds)
        QTest::qWait(5);
    return answer;
}

std::optional<QList<KeychainBackend::Found>> copyMatchingEach(const QStringList &accounts, int waitMilliseconds = 5000)
{
    std::optional<QList<KeychainBackend::Found>> answer;
    // Same polling as storeEach, with one Found per account, in order.
    KeychainBackend::system().copyMatchingEach(Preferences::keychainGroupName(), accounts,
                                               [&answer](const QList<KeychainBackend::Found> &found) { answer = found; });
    QElapsedTimer clock;
    clock.start();
    while (!answer && clock.elapsed() < waitMilliseconds)
        QTest::qWait(5);
    return answer;
}

// The Error a failed storeAccount reports: keychain domain, raw status and the backend's message
// for it.
Error keychainError(int status)
{
    return Error{Keychain::errorDomain(), status, KeychainBackend::statusMessage(status)};
}

} // namespace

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
        // Expected printed line: prefix followed by the backend's message for `status`.
        return QString::fromLatin1(prefix) + KeychainBackend::statusMessage(status);
    }

    // Everything a caller can do, when nothing can be read or written: reads give no value,
    // writes print their failure, nothing reaches the caller.
    static void verifyRefusesEverything(int status)
    {
        QCOMPARE(Preferences::token(), std::nullopt);
        QCOMPARE(Preferences::email(), std::nullopt);

        StdoutCapture capture;
        // Saving prints one line; clearing prints both a removing and a clearing line, hence three
        // lines for two calls.
        Preferences::setToken(QStringLiteral("new-token"));
        Preferences::setToken(std::nullopt);
        QCOMPARE(capture.lines(), (QStringList{line("saving value to keychain error: ", status),
                                               line("removing value to keychain error: ", status),
                                               line("clearing value to keychain error: ", status)}));

        const auto reference = VPNKeychain::persistentReferenceFor(Preferences::keychainGroupName(),
                                                                   QStringLiteral("vpnPassword"), "pw");
        QVERIFY(std::holds_alternative<Error>(reference));
        // Reference creation reports the same status, but in its own domain and with an empty
        // message.
        QCOMPARE(std::get<Error>(reference), (Error{QStringLiteral("NSOSStatusErrorDomain"), status, QString()}));

        // Several items at once: each answers the same.
        const auto stored = storeEach({{QStringLiteral("server"), "s"}, {QStringLiteral("vpnUsername"), "u"}});
        QVERIFY(stored);
        // One status for each write, both the same.
        QCOMPARE(*stored, (QList<int>{status, status}));
        const auto found = copyMatchingEach({QStringLiteral("token"), QStringLiteral("server")});
        QVERIFY(found);
        QCOMPARE(found->size(), 2);
        QCOMPARE(found->at(0).status, status);
        QCOMPARE(found->at(1).status, status);
    }

    // Stores the token "kept" while the keyring is open, and returns its reference.
    static QByteArray storeKeptToken()
    {
        // Written through Preferences, then read back through the backend to get its reference; an
        // empty result means the lookup failed, which callers check.
        Preferences::setToken(QStringLiteral("kept"));
        KeychainBackend::Item item;
        if (KeychainBackend::system().copyMatching(Preferences::keychainGroupName(), QStringLiteral("token"), &item)
            != KeychainBackend::Success)
            return {};
        return item.persistentReference;
    }

    // The stored account items are those of one account, and a token only beside a whole one.
    static void verifyOneAccount()
    {
        const auto token = Preferences::token();
        const auto email = Preferences::email();
        const auto password = Preferences::password();
        const QStringList accounts{token ? token->section(QLatin1Char('-'), 1) : QString(),
                                   email ? email->section(QLatin1Char('@'), 0, 0) : QString(),
                                   password ? password->section(QLatin1Char('-'), 1) : QString()};
        QStringList present;
        for (const QString &account : accounts) {
            if (!account.isEmpty() && !present.contains(account))
                present.append(account);
        }
        // Two distinct letters mean items of two log-ins are left side by side; the message lists
        // what was found.
        QVERIFY2(present.size() <= 1, qPrintable(accounts.join(QLatin1Char(','))));
        // A broken log-in may leave an e-mail without a token, but never a token without both
        // other items.
        if (token)
            QVERIFY(email && password);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The bus must be running before its address can be exported.
        m_keyring = std::make_unique<PrivateKeyring>(m_root.path());
        QVERIFY(m_keyring->busRunning());
        // Before anything in this process connects to a session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_keyring->busAddress().toUtf8());
        qunsetenv("DISPLAY");
        // Serial "abc" so the uid checks have a fixed expected identifier.
        SerialNumberSource::install(std::make_unique<FixedSerialNumberSource>(QStringLiteral("abc")));
    }

    void cleanupTestCase()
    {
        // Reset first, so no installed wrapper outlives the keyring it points at.
        KeychainBackend::install(nullptr);
        SerialNumberSource::install(nullptr);
        m_keyring.reset();
    }

    void init()
    {
        KeychainBackend::install(nullptr);
        // Some tests lock, stop or pause the daemon, so every test begins with it restarted and
        // unlocked.
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        // Clears a token an earlier test may have left.
        Preferences::setToken(std::nullopt);
        QVERIFY(!QTest::currentTestFailed());
    }

    void cleanup()
    {
        KeychainBackend::install(nullptr);
        // Stops any prompter so the next test only gets the one it starts itself.
        m_keyring->stopPrompter();
    }

    void lockedCollectionIsUnlockedThroughThePromptForALogIn()
    {
        // Storing an item first makes sure the collection exists before it is locked.
        QVERIFY(!storeKeptToken().isEmpty());
        QVERIFY(m_keyring->lockDefaultCollection());
        QVERIFY(m_keyring->startPrompter(QByteArray("right")));
        // The log-in must unlock the collection through the prompt, which answers "right", and
        // then succeed (no error).
        const auto outcome = storeAccount(QStringLiteral("token-b"), QStringLiteral("b@example.com"), QStringLiteral("password-b"));
        QVERIFY(outcome);
        QCOMPARE(*outcome, std::nullopt);
        QVERIFY(m_keyring->defaultCollectionUnlocked());
        QCOMPARE(Preferences::token(), QStringLiteral("token-b"));
        QCOMPARE(Preferences::email(), QStringLiteral("b@example.com"));
        QCOMPARE(Preferences::password(), QStringLiteral("password-b"));
    }

    void refusedUnlockIsAFailureAndLeavesTheCollectionLocked()
    {
        QVERIFY(!storeKeptToken().isEmpty());
        QVERIFY(m_keyring->lockDefaultCollection());
        QVERIFY(m_keyring->startPrompter(std::nullopt));
        const auto outcome = storeAccount(QStringLiteral("token-b"), QStringLiteral("b@example.com"), QStringLiteral("password-b"));
        QVERIFY(outcome);
        // A refused prompt ends the log-in with InteractionNotAllowed and the collection stays
        // locked; after a restart with "right", the old token is still there.
        QCOMPARE(*outcome, keychainError(KeychainBackend::InteractionNotAllowed));
        QVERIFY(!m_keyring->defaultCollectionUnlocked());
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        QCOMPARE(Preferences::token(), QStringLiteral("kept"));
    }

    void missingDefaultCollectionIsCreatedThroughThePrompt()
    {
        // A new home without a password has no default collection; the prompter's "new-password"
        // lets the log-in create one.
        QVERIFY(m_keyring->startDaemon(std::nullopt, QStringLiteral("created-home")));
        QVERIFY(m_keyring->startPrompter(QByteArray("new-password")));
        const auto outcome = storeAccount(QStringLiteral("token-b"), QStringLiteral("b@example.com"), QStringLiteral("password-b"));
        QVERIFY(outcome);
        QCOMPARE(*outcome, std::nullopt);
        QVERIFY(m_keyring->defaultCollectionUnlocked());
        QCOMPARE(Preferences::token(), QStringLiteral("token-b"));
    }

    void refusedCreationIsAFailure()
    {
        QVERIFY(m_keyring->startDaemon(std::nullopt, QStringLiteral("refused-home")));
        QVERIFY(m_keyring->startPrompter(std::nullopt));
        const auto outcome = storeAccount(QStringLiteral("token-b"), QStringLiteral("b@example.com"), QStringLiteral("password-b"));
        QVERIFY(outcome);
        // Refused creation is reported as NotAvailable, and nothing is stored.
        QCOMPARE(*outcome, keychainError(KeychainBackend::NotAvailable));
        QCOMPARE(Preferences::token(), std::nullopt);
    }

    void withoutAPrompterTheLogInFailsAtOnce_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("status");
        // Locked gives InteractionNotAllowed; a missing collection gives NotAvailable.
        QTest::newRow("locked") << true << int(KeychainBackend::InteractionNotAllowed);
        QTest::newRow("no default collection") << false << int(KeychainBackend::NotAvailable);
    }

    void withoutAPrompterTheLogInFailsAtOnce()
    {
        QFETCH(bool, locked);
        QFETCH(int, status);
        if (locked)
            QVERIFY(m_keyring->lockDefaultCollection());
        else
            QVERIFY(m_keyring->startDaemon(std::nullopt, QStringLiteral("unprompted-home")));
        // The short 3000 ms deadline turns any wait for a prompt into a failed check.
        const auto outcome = storeAccount(QStringLiteral("token-b"), QStringLiteral("b@example.com"),
                                          QStringLiteral("password-b"), 3000);
        QVERIFY(outcome);
        QCOMPARE(*outcome, keychainError(status));
    }

    void logInInterruptedByTheKeyringLeavesNoMixedAccount_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<int>("write");
        // The writes of a log-in: three removals, then an update and an add for each of
        // "email", "password" and "token".
        QTest::newRow("paused before the e-mail is added") << false << 4;
        QTest::newRow("paused before the token is added") << false << 8;
        QTest::newRow("killed before the old token is removed") << true << 0;
        QTest::newRow("killed before the password is added") << true << 6;
    }

    void logInInterruptedByTheKeyringLeavesNoMixedAccount()
    {
        QFETCH(bool, killed);
        QFETCH(int, write);
        // Account "a" is stored first, so a broken second log-in could leave a mix of "a" and "b".
        auto first = storeAccount(QStringLiteral("token-a"), QStringLiteral("a@example.com"), QStringLiteral("password-a"));
        QVERIFY(first && !*first);

        KeychainBackend::install(std::make_unique<InterruptingBackend>(
            std::make_unique<SecretServiceBackend>(std::chrono::milliseconds(300)), [&](int index) {
                if (index != write)
                    return;
                if (killed)
                    m_keyring->stopDaemon();
                else
                    m_keyring->pauseDaemon();
            }));
        QElapsedTimer clock;
        clock.start();
        const auto outcome = storeAccount(QStringLiteral("token-b"), QStringLiteral("b@example.com"), QStringLiteral("password-b"));
        QVERIFY(outcome);
        // Both a killed and a paused daemon end the log-in as NotAvailable.
        QCOMPARE(*outcome, keychainError(KeychainBackend::NotAvailable));
        // One wait for the hung daemon at most, not one for each write left.
        QVERIFY(clock.elapsed() < 3000);

        // Restarted or resumed so the stored items can be read back.
        if (killed)
            QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        else
            m_keyring->resumeDaemon();
        // Let the daemon carry out what it was sent before it stopped.
        QTest::qWait(300);
        // The hook captures locals by reference, so the wrapper is removed before they go out of
        // scope.
        KeychainBackend::install(nullptr);
        verifyOneAccount();
    }


    void lockedCollectionRefusesWithoutPromptingAndKeepsItsItems()
    {
        const QByteArray reference = storeKeptToken();
        QVERIFY(!reference.isEmpty());
        QVERIFY(m_keyring->lockDefaultCollection());

        verifyRefusesEverything(KeychainBackend::InteractionNotAllowed);
        QByteArray data;
        // A reference to an item in a locked collection is refused with the same status.
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::InteractionNotAllowed));

        // The identifier is still computed and returned; storing it fails silently.
        StdoutCapture capture;
        QCOMPARE(Preferences::uid(), std::optional<QString>(QStringLiteral("BA7816BF-8F01-CFEA-4141-40DE5DAE2223")));
        // The identifier is still derived and printed once; storing it prints no failure line.
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("Your UUID is BA7816BF-8F01-CFEA-4141-40DE5DAE2223")});

        // Unlocked again, nothing was lost.
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        // After unlocking, the same reference resolves to the same data.
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, QByteArray("kept"));
    }

    void keyringOpenedWithTheWrongPasswordIsTreatedAsLocked()
    {
        QVERIFY(!storeKeptToken().isEmpty());
        // The wrong password leaves the login keyring locked, so every call fails as if it had
        // been locked.
        QVERIFY(m_keyring->startDaemon(QByteArray("wrong")));
        verifyRefusesEverything(KeychainBackend::InteractionNotAllowed);
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
    }

    void restartedDaemonIsReachedAgainAtOnce()
    {
        const QByteArray reference = storeKeptToken();
        // Each startDaemon restarts the daemon, so the read below is the first call to the new
        // one.
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        QByteArray data;
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, QByteArray("kept"));
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        StdoutCapture capture;
        Preferences::setToken(QStringLiteral("rewritten"));
        // No line printed: the first write after the restart reached the new daemon.
        QCOMPARE(capture.lines(), QStringList());
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("rewritten")));
        // A batch too reaches the restarted daemon at its first try.
        QVERIFY(m_keyring->startDaemon(QByteArray("right")));
        const auto stored = storeEach({{QStringLiteral("token"), "batch"}});
        QVERIFY(stored);
        QCOMPARE(*stored, QList<int>{KeychainBackend::Success});
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("batch")));
    }

    void vanishedDaemonIsNotAvailable()
    {
        QVERIFY(!storeKeptToken().isEmpty());
        m_keyring->stopDaemon();
        verifyRefusesEverything(KeychainBackend::NotAvailable);
    }

    void unresponsiveDaemonHoldsNoCallLongAndIsUsedAgainWhenItAnswers()
    {
        const QByteArray reference = storeKeptToken();
        // A 300 ms time-out keeps the wait for a paused daemon short.
        KeychainBackend::install(std::make_unique<SecretServiceBackend>(std::chrono::milliseconds(300)));
        // This read puts the token in the backend's memory before the daemon stops answering.
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        m_keyring->pauseDaemon();

        // The first call waits out the time-out; the following ones do not wait at all.
        QElapsedTimer clock;
        clock.start();
        // set returns an error here; only this first call waits out the time-out.
        QVERIFY(Preferences::defaultKeychain().set(QStringLiteral("lost"), QStringLiteral("token")));
        QVERIFY(clock.elapsed() < 2000);
        clock.restart();
        // Reads this process made are answered from memory; writes are not.
        QCOMPARE(Preferences::email(), std::nullopt);
        QByteArray data;
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::NotAvailable));
        QCOMPARE(Preferences::defaultKeychain().set(QStringLiteral("lost"), QStringLiteral("email")),
                 keychainError(KeychainBackend::NotAvailable));
        // Under 250 ms, less than one 300 ms time-out, so none of these three calls waited.
        QVERIFY(clock.elapsed() < 250);

        m_keyring->resumeDaemon();
        // Retried until a write succeeds after the daemon resumes, for at most 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!Preferences::defaultKeychain().set(QStringLiteral("again"), QStringLiteral("token")), 10000);
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("again")));
    }

    // Batches never wait for the daemon: while it is paused the calls have returned and the
    // event loop runs on; once it answers, they complete.
    void batchesDoNotWaitForAPausedDaemon()
    {
        QVERIFY(!storeKeptToken().isEmpty());
        // With no e-mail stored, the read batch below must answer ItemNotFound.
        Preferences::setEmail(std::nullopt);
        m_keyring->pauseDaemon();
        std::optional<QList<int>> stored;
        std::optional<QList<KeychainBackend::Found>> found;
        KeychainBackend::system().storeEach(Preferences::keychainGroupName(), {{QStringLiteral("token"), "paused"}},
                                            [&](const QList<int> &statuses) { stored = statuses; });
        KeychainBackend::system().copyMatchingEach(Preferences::keychainGroupName(), {QStringLiteral("email")},
                                                   [&](const QList<KeychainBackend::Found> &answer) { found = answer; });
        bool loopRan = false;
        // Runs only if the event loop turns while both batches are pending.
        QTimer::singleShot(0, [&] { loopRan = true; });
        QTest::qWait(200);
        QVERIFY(loopRan);
        QVERIFY(!stored);
        QVERIFY(!found);
        m_keyring->resumeDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(stored && found, 5000);
        QCOMPARE(*stored, QList<int>{KeychainBackend::Success});
        QCOMPARE(found->size(), 1);
        // A missing item is ItemNotFound, not a failure of the batch.
        QCOMPARE(found->first().status, int(KeychainBackend::ItemNotFound));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("paused")));
    }

    // A daemon that stops answering ends a batch at the time-out, as one call: reads this
    // process made are answered from memory, writes fail, and the following batches do not
    // wait until it answers again.
    void batchesOfAnUnresponsiveDaemonEndAtTheTimeOut()
    {
        QVERIFY(!storeKeptToken().isEmpty());
        KeychainBackend::install(std::make_unique<SecretServiceBackend>(std::chrono::milliseconds(300)));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        m_keyring->pauseDaemon();

        QElapsedTimer clock;
        clock.start();
        // The token was read at 860 and comes from memory as "kept"; the e-mail was not read
        // before and fails with NotAvailable.
        const auto found = copyMatchingEach({QStringLiteral("token"), QStringLiteral("email")});
        QVERIFY(found);
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(found->at(0).status, int(KeychainBackend::Success));
        QCOMPARE(found->at(0).item.data, QByteArray("kept"));
        QCOMPARE(found->at(1).status, int(KeychainBackend::NotAvailable));
        clock.restart();
        const auto stored = storeEach({{QStringLiteral("email"), "lost"}});
        QVERIFY(stored);
        QCOMPARE(*stored, QList<int>{KeychainBackend::NotAvailable});
        // Under 250 ms: after the first time-out the write batch fails without waiting again.
        QVERIFY(clock.elapsed() < 250);

        m_keyring->resumeDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(!Preferences::defaultKeychain().set(QStringLiteral("again"), QStringLiteral("token")), 10000);
        // Once one write has succeeded, batches reach the daemon again.
        const auto again = storeEach({{QStringLiteral("email"), "back"}});
        QVERIFY(again);
        QCOMPARE(*again, QList<int>{KeychainBackend::Success});
        QCOMPARE(Preferences::email(), std::optional<QString>(QStringLiteral("back")));
    }

    void readsOfAStalledDaemonAreAnsweredFromMemory()
    {
        const QByteArray reference = storeKeptToken();
        // Token and reference are both read once below, so both are in memory before the daemon is
        // paused.
        KeychainBackend::install(std::make_unique<SecretServiceBackend>(std::chrono::milliseconds(300)));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        QByteArray data;
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        m_keyring->pauseDaemon();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        QCOMPARE(Preferences::token(), std::optional<QString>(QStringLiteral("kept")));
        data.clear();
        // The reference resolves from memory too, without waiting for the paused daemon.
        QCOMPARE(KeychainBackend::system().copyData(reference, &data), int(KeychainBackend::Success));
        QCOMPARE(data, QByteArray("kept"));
        QVERIFY(clock.elapsed() < 2000);
        // Resumed so the daemon answers again when the next test restarts it.
        m_keyring->resumeDaemon();
    }

    void keyringWithoutDefaultCollectionIsNotAvailableAndPromptsNothing()
    {
        // A daemon started without a password on a new home has no login keyring and no
        // default alias; making one would need a prompt.
        QVERIFY(m_keyring->startDaemon(std::nullopt, QStringLiteral("empty-home")));
        verifyRefusesEverything(KeychainBackend::NotAvailable);
        // The identifier is still derived even though it cannot be stored.
        QCOMPARE(Preferences::uid(), std::optional<QString>(QStringLiteral("BA7816BF-8F01-CFEA-4141-40DE5DAE2223")));
    }
};

QTEST_GUILESS_MAIN(TestKeyringOutages)
#include "tst_keyringoutages.moc"
