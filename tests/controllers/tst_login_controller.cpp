/*
 * Drives LoginController against a loopback HTTP server and a fake keychain backend. It checks
 * e-mail and password validation, the order of the error signals, how each server reply maps to a
 * result and to stored credentials, and how keychain write failures end a log-in. The server
 * starts once in initTestCase, and init installs the fake keychain and clears logged requests
 * before every run. Each test therefore sets its own canned reply with respond() before pressing
 * log-in or sign-up. Asynchronous outcomes are awaited through loginResultChanged with QSignalSpy,
 * then the controller's properties and the values read back through Preferences are compared.
 */
#include "core/controllers/LoginController.h"
#include "core/store/Preferences.h"
#include "platform/keychain/KeychainBackend.h"
#include "support/LoopbackServer.h"
#include "support/FakeKeychainBackend.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets std::optional<QString> serve as a QTest column type and be read with QFETCH, as the token,
// e-mail and password columns below need.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestLoginController : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // Owns the directory holding bundle.ini for the whole test case; as a member it outlives every
    // test function, so the path handed to the server stays valid.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Registers Status so QSignalSpy can record the argument of loginResultChanged and QTest
        // can use Status as a column type.
        qRegisterMetaType<Status>();
        // Starts the loopback server once for the whole case; if it cannot serve, QVERIFY fails
        // initTestCase and no test function runs.
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("bundle.ini"))));
    }

    void init()
    {
        // Runs before every test function and every data row; clearing the server's log makes
        // requests() and requestsTo() see only the current run's traffic.
        FakeKeychainBackend::install();
        m_server.clearRequests();
    }

    void emailPattern_data()
    {
        // Each row pairs an address with whether isValidEmailAddr should accept it; blanks at
        // either end, a domain without a dot, an empty local part and consecutive dots are all
        // expected to fail.
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("user@example.com") << true;
        QTest::newRow("leading blank") << QStringLiteral(" user@example.com") << false;
        QTest::newRow("trailing blank") << QStringLiteral("user@example.com ") << false;
        QTest::newRow("domain without dot") << QStringLiteral("user@localhost") << false;
        // Domain letter case is judged by position: an upper-case letter inside an inner label is
        // rejected, while upper case at the first or last character of that label, or anywhere in
        // the last label, is accepted.
        QTest::newRow("upper case inside an inner label") << QStringLiteral("user@eXample.com") << false;
        QTest::newRow("upper case at the ends of an inner label") << QStringLiteral("user@ExamplE.com") << true;
        QTest::newRow("upper-case last label") << QStringLiteral("user@example.COM") << true;
        // Non-ASCII letters follow a similar split: accepted in the local part and in the last
        // label, rejected inside an inner label.
        QTest::newRow("letters of other scripts in the local part") << QStringLiteral("m\u00FCller@example.de") << true;
        QTest::newRow("letter of another script inside an inner label") << QStringLiteral("user@b\u00FCcher.de") << false;
        QTest::newRow("letter of another script inside the last label") << QStringLiteral("user@example.\u00FCb\u00FCb") << true;
        // A quoted local part is accepted only when there is no blank inside the quotes.
        QTest::newRow("quoted local part") << QStringLiteral("\"john.doe\"@example.com") << true;
        QTest::newRow("blank inside a quoted local part") << QStringLiteral("\"john doe\"@example.com") << false;
        // An address literal in brackets is accepted when each of its four numbers fits an octet;
        // 256 exceeds 255 and fails.
        QTest::newRow("address literal") << QStringLiteral("user@[192.0.2.1]") << true;
        QTest::newRow("address literal out of range") << QStringLiteral("user@[256.0.2.1]") << false;
        QTest::newRow("two dots in a row") << QStringLiteral("a..b@example.com") << false;
        QTest::newRow("no local part") << QStringLiteral("@example.com") << false;
        // A null QString is expected to be rejected.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("special characters") << QStringLiteral("a.b+c_d~e@mail.example.org") << true;
    }
    void emailPattern()
    {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        // A fresh controller per row, since isValidEmailAddr is called on an instance.
        LoginController controller;
        QCOMPARE(controller.isValidEmailAddr(email), valid);
    }

    void passwordLengthCountsWhatTheUserSees_data()
    {
        // Lengths are in user-perceived characters, not UTF-16 units or code points, so each row's
        // expected count ignores how the characters are encoded.
        QTest::addColumn<QString>("password");
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("ascii five") << QStringLiteral("abcde") << qsizetype(5);
        QTest::newRow("ascii six") << QStringLiteral("abcdef") << qsizetype(6);
        QTest::newRow("precomposed accents") << QStringLiteral("\u00E9\u00E9\u00E9\u00E9\u00E9") << qsizetype(5);
        // Six e's, each followed by a combining acute accent: 12 UTF-16 units, expected length 6.
        QTest::newRow("combining accents") << QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301") << qsizetype(6);
        // Each thumbs-up plus skin-tone modifier is two code points and four UTF-16 units, so 20
        // units count as 5.
        QTest::newRow("emoji with skin tone")
            << QStringLiteral("\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD")
            << qsizetype(5);
        // Man, woman and girl joined by zero-width joiners take 8 UTF-16 units yet count as one;
        // with five letters the expected length is 6.
        QTest::newRow("family emoji and letters")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467abcde") << qsizetype(6);
        // Four regional-indicator code points, 8 UTF-16 units, pair into 2 flags.
        QTest::newRow("flags") << QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7") << qsizetype(2);
    }
    void passwordLengthCountsWhatTheUserSees()
    {
        QFETCH(QString, password);
        QFETCH(qsizetype, length);
        // perceivedLength is static, so no controller is needed here.
        QCOMPARE(LoginController::perceivedLength(password), length);
    }

    void checksFailBeforeAnyRequest_data()
    {
        // Every row must be rejected locally, before the network, and the expected message names
        // the first check that fails.
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Status>("result");
        // Both the e-mail and the password are wrong, yet only the e-mail message is expected, so
        // the address is checked first.
        QTest::newRow("log-in: bad e-mail and short password") << false << QStringLiteral("bad") << QStringLiteral("abc")
            << QString() << QStringLiteral("Please enter valid email") << Status::logInFalse;
        // Five emoji are 10 UTF-16 units but only five perceived characters, so the six-character
        // minimum still rejects them.
        QTest::newRow("log-in: five emoji are five characters") << false << QStringLiteral("a@b.co")
            << QStringLiteral("\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604") << QString()
            << QStringLiteral("Password should be 6 chars at least") << Status::logInFalse;
        QTest::newRow("log-in: five characters") << false << QStringLiteral("a@b.co") << QStringLiteral("\u00E9\u00E9\u00E9\u00E9\u00E9")
            << QString() << QStringLiteral("Password should be 6 chars at least") << Status::logInFalse;
        // Sign-up rows expect signUpFalse rather than logInFalse; log-in rows leave repeat null
        // because loginPressed takes no repeat.
        QTest::newRow("sign-up: bad e-mail") << true << QStringLiteral("a@b") << QStringLiteral("abcdef")
            << QStringLiteral("abcdef") << QStringLiteral("Please enter valid email") << Status::signUpFalse;
        // abcde is too short and zzz differs from it; the length message is expected, so length is
        // checked before the repeat.
        QTest::newRow("sign-up: length is checked before the repeat") << true << QStringLiteral("a@b.co") << QStringLiteral("abcde")
            << QStringLiteral("zzz") << QStringLiteral("Password should be 6 chars at least") << Status::signUpFalse;
        QTest::newRow("sign-up: passwords differ") << true << QStringLiteral("a@b.co") << QStringLiteral("abcdef")
            << QStringLiteral("abcdeg") << QStringLiteral("Passwords are not the same") << Status::signUpFalse;
    }
    void checksFailBeforeAnyRequest()
    {
        QFETCH(bool, signUp);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        QFETCH(Status, result);

        LoginController controller;
        QStringList order;
        // Each handler appends a tagged entry to order, so the comparison below checks both which
        // signals fire and their sequence.
        connect(&controller, &LoginController::loginErrorMsgChanged, this, [&](const QString &m) { order << QStringLiteral("msg:") + m; });
        connect(&controller, &LoginController::loginErrorChanged, this, [&](bool e) { order << QStringLiteral("error:%1").arg(e); });
        connect(&controller, &LoginController::loginResultChanged, this, [&](Status s) { order << QStringLiteral("result:%1").arg(int(s)); });

        if (signUp)
            controller.signupPressed(email, password, repeat);
        else
            controller.loginPressed(email, password);

        // Expects exactly three emissions: the message, then the error flag set to true, then the
        // result, in that order.
        QCOMPARE(order, (QStringList{QStringLiteral("msg:") + message, QStringLiteral("error:1"),
                                     QStringLiteral("result:%1").arg(int(result))}));
        // Gives any request the controller might have started 50 ms to reach the loopback server
        // before checking that none arrived.
        QTest::qWait(50);
        QVERIFY(m_server.requests().isEmpty());
    }

    void replyDecidesTheOutcome_data()
    {
        // The same rows run for log-in and sign-up; each sets the HTTP status and body the server
        // returns and the outcome expected.
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Status>("result");
        QTest::addColumn<QString>("message");       // published on failure
        QTest::addColumn<std::optional<QString>>("token"); // stored on success

        // Expected text for the HTML page and bare null rows, built through Error rather than
        // written out, unlike the Unknown Error literal the other failure rows expect.
        const QString unknownReply = Error{QStringLiteral("Unknown error"), 0, {}}.localizedDescription();
        // Each row is added twice, with the tag prefixed by log-in or sign-up, so both endpoints
        // are held to the same reply handling.
        for (bool signUp : {false, true}) {
            const Status ok = signUp ? Status::signUpTrue : Status::logInTrue;
            const Status bad = signUp ? Status::signUpFalse : Status::logInFalse;
            const char *tag = signUp ? "sign-up" : "log-in";
            // A null errors field with a string message fails with that message as the alert text.
            QTest::addRow("%s: null errors with a text message", tag) << signUp << 401
                << QByteArray(R"({"errors":null,"message":"These credentials do not match."})") << bad
                << QStringLiteral("These credentials do not match.") << std::optional<QString>();
            // A message that is not a string is not shown; Unknown Error is expected instead.
            QTest::addRow("%s: refusal with numeric message shows Unknown Error", tag) << signUp << 422
                << QByteArray(R"({"errors":{},"message":5})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            // On success the message is expected to stay NotLoggedIn, so nothing from the reply
            // replaces it, and the token is expected in Preferences.
            QTest::addRow("%s: token only is a success", tag) << signUp << 200
                << QByteArray(R"({"access_token":"tok-1"})") << ok << QStringLiteral("NotLoggedIn") << std::optional<QString>(QStringLiteral("tok-1"));
            // A 200 status alone is not success: the token must be present and be a non-empty
            // string.
            QTest::addRow("%s: success without token is a failure", tag) << signUp << 200
                << QByteArray(R"({"user":{}})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            QTest::addRow("%s: empty token is a failure", tag) << signUp << 200
                << QByteArray(R"({"access_token":""})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            QTest::addRow("%s: numeric token is a failure", tag) << signUp << 200
                << QByteArray(R"({"access_token":12345})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            // Tokens carrying control characters are refused; this row's body also has a message
            // and expects it, while the control-character rows without one expect Unknown Error.
            QTest::addRow("%s: token with a line break fails with the reply's message", tag) << signUp << 200
                << QByteArray(R"({"access_token":"t\r\nX-Injected: 1","message":"Welcome"})") << bad
                << QStringLiteral("Welcome") << std::optional<QString>();
            QTest::addRow("%s: token with NUL is a failure", tag) << signUp << 200
                << QByteArray(R"({"access_token":"t\u0000k"})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            QTest::addRow("%s: token with DEL is a failure", tag) << signUp << 200
                << QByteArray(R"({"access_token":"t\u007fk"})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            QTest::addRow("%s: token with a tab is a failure", tag) << signUp << 200
                << QByteArray(R"({"access_token":"t\tk"})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            // NEL, U+0085, lies outside ASCII yet is a control character and is expected to be
            // refused like the others.
            QTest::addRow("%s: token with the control character NEL is a failure", tag) << signUp << 200
                << QByteArray(R"({"access_token":"t\u0085k"})") << bad << QStringLiteral("Unknown Error") << std::optional<QString>();
            // A non-JSON page and a literal null both fall to the unknown-reply text, whatever the
            // status.
            QTest::addRow("%s: an HTML page reports the unknown-reply error", tag) << signUp << 502
                << QByteArray("<html>bad gateway</html>") << bad << unknownReply << std::optional<QString>();
            QTest::addRow("%s: a bare null is no reply", tag) << signUp << 200
                << QByteArray("null") << bad << unknownReply << std::optional<QString>();
        }
    }
    void replyDecidesTheOutcome()
    {
        QFETCH(bool, signUp);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Status, result);
        QFETCH(QString, message);
        QFETCH(std::optional<QString>, token);

        // Sign-up posts to auth/email and log-in to auth/login/email, both under /api/.
        const QString path = signUp ? QStringLiteral("auth/email") : QStringLiteral("auth/login/email");
        // Registers the canned reply before pressing, so the request the press sends finds it.
        m_server.respond(QStringLiteral("/api/") + path, status, body);
        LoginController controller;
        QSignalSpy results(&controller, &LoginController::loginResultChanged);
        if (signUp)
            controller.signupPressed(QStringLiteral("user@example.com"), QStringLiteral("secret1"), QStringLiteral("secret1"));
        else
            controller.loginPressed(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
        // The reply arrives asynchronously; waits up to five seconds for the result signal.
        QVERIFY(results.wait(5000));

        QCOMPARE(controller.loginResult(), result);
        QCOMPARE(controller.loginErrorMsg(), message);
        // The error flag is expected exactly when no token should be stored.
        QCOMPARE(controller.loginError(), !token.has_value());
        // Success must store the token and the credentials typed; every failure row expects all
        // three to be absent.
        QCOMPARE(Preferences::token(), token);
        QCOMPARE(Preferences::email(), token ? std::optional<QString>(QStringLiteral("user@example.com")) : std::nullopt);
        QCOMPARE(Preferences::password(), token ? std::optional<QString>(QStringLiteral("secret1")) : std::nullopt);
    }

    void resultIsPublishedOnlyAfterTheAccountIsStored_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::newRow("log-in") << false;
        QTest::newRow("sign-up") << true;
    }
    void resultIsPublishedOnlyAfterTheAccountIsStored()
    {
        QFETCH(bool, signUp);
        // Both endpoints get the same reply so one test body serves either mode.
        m_server.respond(QStringLiteral("/api/auth/login/email"), 200, R"({"access_token":"tok-9"})");
        m_server.respond(QStringLiteral("/api/auth/email"), 200, R"({"access_token":"tok-9"})");
        LoginController controller;
        QStringList seen;
        // Reads Preferences from inside the result handler, with - marking a missing value.
        // Matching the expected list shows the token, e-mail and password were stored before the
        // signal went out, and having only three entries shows it fired once.
        connect(&controller, &LoginController::loginResultChanged, this, [&](Status) {
            // What the main screen reads when it appears.
            seen << Preferences::token().value_or(QStringLiteral("-")) << Preferences::email().value_or(QStringLiteral("-"))
                 << Preferences::password().value_or(QStringLiteral("-"));
        });
        // Connected after the handler, so by the time the spy's wait returns the handler has
        // already run.
        QSignalSpy results(&controller, &LoginController::loginResultChanged);
        if (signUp)
            controller.signupPressed(QStringLiteral("user@example.com"), QStringLiteral("secret1"), QStringLiteral("secret1"));
        else
            controller.loginPressed(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
        QVERIFY(results.wait(5000));
        QCOMPARE(seen, (QStringList{QStringLiteral("tok-9"), QStringLiteral("user@example.com"), QStringLiteral("secret1")}));
    }

    void accountTheKeyringCannotStoreIsAFailedLogIn_data()
    {
        // -1 lets every write succeed; -2 makes every keychain call fail with failWith, not just
        // one write.
        QTest::addColumn<int>("failingWrite"); // -1: none fails
        QTest::addColumn<int>("failWith");
        QTest::addColumn<int>("prepareResult");
        QTest::addColumn<int>("reported");     // the status named in the alert, Success when stored
        // The writes: removal of the old "token", "email", "password", then an update and an
        // add for each of "email", "password" and "token".
        QTest::newRow("removing the old token fails") << 0 << int(KeychainBackend::IO) << 0 << int(KeychainBackend::IO);
        QTest::newRow("adding the e-mail fails") << 4 << int(KeychainBackend::IO) << 0 << int(KeychainBackend::IO);
        QTest::newRow("adding the password fails") << 6 << int(KeychainBackend::AuthFailed) << 0 << int(KeychainBackend::AuthFailed);
        QTest::newRow("adding the token fails") << 8 << int(KeychainBackend::IO) << 0 << int(KeychainBackend::IO);
        // With every call failing, prepareResult decides: 0 here lets the prompt unlock the
        // keyring and the log-in is expected to succeed, while a failing preparation is reported
        // with its own status.
        QTest::newRow("locked, unlocked through the prompt") << -2 << int(KeychainBackend::InteractionNotAllowed) << 0 << 0;
        QTest::newRow("locked, unlock refused") << -2 << int(KeychainBackend::InteractionNotAllowed)
                                               << int(KeychainBackend::InteractionNotAllowed) << int(KeychainBackend::InteractionNotAllowed);
        QTest::newRow("no keyring, none created") << -2 << int(KeychainBackend::NotAvailable)
                                                 << int(KeychainBackend::NotAvailable) << int(KeychainBackend::NotAvailable);
    }
    void accountTheKeyringCannotStoreIsAFailedLogIn()
    {
        QFETCH(int, failingWrite);
        QFETCH(int, failWith);
        QFETCH(int, prepareResult);
        QFETCH(int, reported);
        // Stores account A first, through Preferences and as raw keychain items, so a failed
        // switch to account B can be checked for leftovers.
        Preferences::setToken(QStringLiteral("token-a"));
        Preferences::setEmail(QStringLiteral("a@example.com"));
        Preferences::setPassword(QStringLiteral("password-a"));
        // install returns the fake backend, whose items and failure hooks are set directly here.
        auto *keychain = FakeKeychainBackend::install();
        keychain->putItem(Preferences::keychainGroupName(), QStringLiteral("token"), "r1", "token-a");
        keychain->putItem(Preferences::keychainGroupName(), QStringLiteral("email"), "r2", "a@example.com");
        keychain->putItem(Preferences::keychainGroupName(), QStringLiteral("password"), "r3", "password-a");
        keychain->prepareResult = prepareResult;
        // Single-failure rows reset failWith before each write from beforeWrite, so only the write
        // at failingWrite fails and every other write sees 0.
        if (failingWrite == -2)
            keychain->failWith = failWith; // every call, until a prepared collection ends it
        else
            keychain->beforeWrite = [&](int index) { keychain->failWith = index == failingWrite ? failWith : 0; };

        m_server.respond(QStringLiteral("/api/auth/login/email"), 200, R"({"access_token":"token-b"})");
        LoginController controller;
        QSignalSpy results(&controller, &LoginController::loginResultChanged);
        controller.loginPressed(QStringLiteral("b@example.com"), QStringLiteral("password-b"));
        QVERIFY(results.wait(5000));
        // Clears the injected failures before Preferences are read back, so the checks below read
        // the stored state rather than fresh failures; the hook also refers to this function's
        // locals.
        keychain->beforeWrite = nullptr;
        keychain->failWith = 0;

        // Reported 0 means the account was stored, so account B is expected in full.
        if (reported == 0) {
            QCOMPARE(controller.loginResult(), Status::logInTrue);
            QCOMPARE(Preferences::token(), QStringLiteral("token-b"));
            QCOMPARE(Preferences::email(), QStringLiteral("b@example.com"));
            return;
        }
        QCOMPARE(controller.loginResult(), Status::logInFalse);
        QVERIFY(controller.loginError());
        // The alert names the keychain status that stopped the log-in, after a fixed prefix.
        QCOMPARE(controller.loginErrorMsg(),
                 QStringLiteral("Your keyring could not be opened: ") + KeychainBackend::statusMessage(reported));
        // Never a token, and never the items of two accounts side by side.
        const auto token = Preferences::token();
        const auto email = Preferences::email();
        const auto password = Preferences::password();
        // A token may remain only as account A's; B's token must never be stored after a failed
        // log-in.
        if (token)
            QCOMPARE(token, QStringLiteral("token-a"));
        QVERIFY(!email || !password || email->at(0) == password->back());
        // Neither of account B's credentials may remain; an absent value also passes, since
        // nullopt differs from any string.
        QVERIFY(email != QStringLiteral("b@example.com") && password != QStringLiteral("password-b"));
    }

    void signUpSendsTheDeviceIdentifierAndPlatform()
    {
        m_server.respond(QStringLiteral("/api/auth/email"), 200, R"({"access_token":"t"})");
        // Stores a device identifier under uid in the default keychain before sign-up so the
        // request body can be checked for it.
        Preferences::defaultKeychain().set(QStringLiteral("00000000-0000-0000-0000-00000000ABCD"), QStringLiteral("uid"), true);
        LoginController controller;
        QSignalSpy results(&controller, &LoginController::loginResultChanged);
        controller.signupPressed(QStringLiteral("new@example.com"), QStringLiteral("secret1"), QStringLiteral("secret1"));
        QVERIFY(results.wait(5000));
        const auto requests = m_server.requestsTo(QStringLiteral("/api/auth/email"));
        // Exactly one request must reach the sign-up endpoint.
        QCOMPARE(requests.size(), 1);
        const QByteArray body = requests.first().body;
        // Each field is matched as a multipart form part: its name header, a blank line, the
        // value, then CRLF.
        QVERIFY(body.contains("name=\"uid\"\r\n\r\n00000000-0000-0000-0000-00000000ABCD\r\n"));
        QVERIFY(body.contains("name=\"platform\"\r\n\r\nmacSA\r\n"));
        QVERIFY(body.contains("name=\"email_password\"\r\n\r\nsecret1\r\n"));
    }

    void errorStateSurvivesALaterSuccess()
    {
        // After a failed log-in, a second log-in that succeeds is expected to set the result to
        // logInTrue while the error flag and message from the failure stay in place.
        m_server.respond(QStringLiteral("/api/auth/login/email"), 401, R"({"errors":[],"message":"Nope"})");
        LoginController controller;
        QSignalSpy results(&controller, &LoginController::loginResultChanged);
        controller.loginPressed(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
        QVERIFY(results.wait(5000));
        // Replaces the canned reply for the same path, so the second press gets a success.
        m_server.respond(QStringLiteral("/api/auth/login/email"), 200, R"({"access_token":"t2"})");
        controller.loginPressed(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
        // The spy already holds the first signal; wait returns on the next emission, the second
        // result.
        QVERIFY(results.wait(5000));
        QCOMPARE(controller.loginResult(), Status::logInTrue);
        QVERIFY(controller.loginError());
        QCOMPARE(controller.loginErrorMsg(), QStringLiteral("Nope"));
    }

    void startupLogsInOnlyWithBothCredentialsStored_data()
    {
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<bool>("sends");
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << false;
        QTest::newRow("e-mail only") << std::optional<QString>(QStringLiteral("user@example.com")) << std::optional<QString>() << false;
        QTest::newRow("password only") << std::optional<QString>() << std::optional<QString>(QStringLiteral("secret1")) << false;
        QTest::newRow("both") << std::optional<QString>(QStringLiteral("user@example.com"))
                              << std::optional<QString>(QStringLiteral("secret1")) << true;
    }
    void startupLogsInOnlyWithBothCredentialsStored()
    {
        QFETCH(std::optional<QString>, email);
        QFETCH(std::optional<QString>, password);
        QFETCH(bool, sends);
        m_server.respond(QStringLiteral("/api/auth/login/email"), 200, R"({"access_token":"t3"})");
        // Only the credentials in the row are stored; a missing one stays unset.
        if (email)
            Preferences::setEmail(email);
        if (password)
            Preferences::setPassword(password);
        LoginController controller;
        QSignalSpy results(&controller, &LoginController::loginResultChanged);
        // startup is expected to log in by itself only when both the e-mail and the password are
        // stored.
        controller.startup();
        // A row that expects no request waits only 200 ms and requires the wait to time out; one
        // that does expects the result within five seconds.
        QCOMPARE(results.wait(sends ? 5000 : 200), sends);
        // The server's log confirms whether exactly one log-in request went out.
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/auth/login/email")).size(), sends ? 1 : 0);
        if (sends)
            QCOMPARE(controller.loginResult(), Status::logInTrue);
    }
};

// Runs the tests under a QCoreApplication without a GUI; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestLoginController)
#include "tst_login_controller.moc"
