/*
 * Validates log-in and sign-up input, sends it through the shared client and turns the reply into
 * the published error text, error flag and result status. Both flows share validate, handleReply
 * and fail. fail sets the message, then the flag, then the result, so an observer of the result
 * already sees the matching message. For a reply with an acceptable token the account is stored
 * first, and success is published only from the storage callback. Callbacks hold a QPointer and
 * drop replies for a destroyed controller.
 */
#include "core/controllers/LoginController.h"

#include "core/controllers/Observe.h"
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "platform/Console.h"

#include <QPointer>

#include <unicode/brkiter.h>
#include <unicode/regex.h>

#include <memory>

namespace {

// ICU syntax, matched against the whole text, case-sensitive, no trimming.
const char16_t kEmailPattern[] =
    uR"((?:[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[\p{L}0-9](?:[a-z0-9-]*[\p{L}0-9])?\.)+[\p{L}0-9](?:[\p{L}0-9-]*[\p{L}0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[\p{L}0-9-]*[\p{L}0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))";

icu::UnicodeString toIcu(const QString &text)
{
    // Wraps the UTF-16 code units as they are; the length counts code units, so surrogate pairs
    // pass through unchanged.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
}

const icu::RegexPattern *emailPattern()
{
    // Compiled once, on first use, by a function-local static. If compilation fails the pointer
    // stays null and every address is rejected.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(kEmailPattern), 0, parseError, status));
        if (U_FAILURE(status))
            compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

const QString kUnknownError = QStringLiteral("Unknown Error");

// A token goes into a header as it is: it must be text without control characters (C0,
// DEL or C1).
bool isCleanToken(const QString &token)
{
    // An empty token is rejected.
    if (token.isEmpty())
        return false;
    for (const QChar c : token) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

LoginController::LoginController(QObject *parent)
    : QObject(parent)
{
    Console::printLine(QStringLiteral("LoginController init"));
}

void LoginController::setEmail(const QString &value) { publish(this, m_email, value, &LoginController::emailChanged); }
void LoginController::setPassword(const QString &value) { publish(this, m_password, value, &LoginController::passwordChanged); }
void LoginController::setRepeatPassword(const QString &value) { publish(this, m_repeatPassword, value, &LoginController::repeatPasswordChanged); }
void LoginController::setLoginError(bool value) { publish(this, m_loginError, value, &LoginController::loginErrorChanged); }
void LoginController::setLoginErrorMsg(const QString &value) { publish(this, m_loginErrorMsg, value, &LoginController::loginErrorMsgChanged); }
void LoginController::setLoginResult(Status value) { publish(this, m_loginResult, value, &LoginController::loginResultChanged); }

bool LoginController::isValidEmailAddr(const QString &strToValidate) const
{
    const icu::RegexPattern *pattern = emailPattern();
    // A missing compiled pattern rejects the input instead of matching it.
    if (!pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = toIcu(strToValidate);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status))
        return false;
    // matches() needs the whole text to match, not a substring. A matcher error rejects the input
    // even if it reported a match.
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

qsizetype LoginController::perceivedLength(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    // Clusters follow the root locale. If the iterator cannot be created, the length falls back to
    // UTF-16 code units.
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return text.size();
    const icu::UnicodeString icuText = toIcu(text);
    clusters->setText(icuText);
    qsizetype count = 0;
    // Each boundary after the start closes one cluster. Example: "e" plus a combining acute accent
    // is 2 code units but 1 cluster; empty text gives 0.
    for (int32_t boundary = clusters->next(); boundary != icu::BreakIterator::DONE; boundary = clusters->next())
        ++count;
    return count;
}

void LoginController::startup()
{
    // Auto log-in needs both stored values; if either is missing, nothing is published.
    const auto email = Preferences::defaultKeychain()[QStringLiteral("email")];
    if (!email)
        return;
    const auto password = Preferences::defaultKeychain()[QStringLiteral("password")];
    if (!password)
        return;
    loginPressed(*email, *password);
}

bool LoginController::validate(const QString &email, const QString &password, Status failure)
{
    if (!isValidEmailAddr(email)) {
        fail(QStringLiteral("Please enter valid email"), failure);
        return false;
    }
    // Five or fewer clusters fail. Example: five emoji written as surrogate pairs are 10 code
    // units but still rejected.
    if (perceivedLength(password) <= 5) {
        fail(QStringLiteral("Password should be 6 chars at least"), failure);
        return false;
    }
    return true;
}

void LoginController::loginPressed(const QString &email, const QString &password)
{
    // The failure status tells observers which flow failed: log-in or sign-up.
    if (!validate(email, password, Status::logInFalse))
        return;
    QPointer<LoginController> self(this);
    Client::shared().loginWithEmail(email, password,
        [self, email, password](std::optional<Error> error, std::optional<JSON> json) {
            if (self)
                self->handleReply(error, json, email, password, Status::logInTrue, Status::logInFalse);
        });
}

void LoginController::signupPressed(const QString &email, const QString &password, const QString &repeatPassword)
{
    if (!validate(email, password, Status::signUpFalse))
        return;
    // Checked after validate, so a bad e-mail or short password is reported before a mismatch.
    if (repeatPassword != password) {
        fail(QStringLiteral("Passwords are not the same"), Status::signUpFalse);
        return;
    }
    const auto uid = Preferences::uid();
    if (!uid) {
        // Sign-up cannot be sent without a device identifier.
        fail(QStringLiteral("Could not determine this device's identifier"), Status::signUpFalse);
        return;
    }
    QPointer<LoginController> self(this);
    Client::shared().associateUser(email, password, *uid,
        [self, email, password](std::optional<Error> error, std::optional<JSON> json) {
            if (self)
                self->handleReply(error, json, email, password, Status::signUpTrue, Status::signUpFalse);
        });
}

void LoginController::fail(const QString &message, Status failure)
{
    setLoginErrorMsg(message);
    setLoginError(true);
    setLoginResult(failure);
}

void LoginController::handleReply(const std::optional<Error> &error, const std::optional<JSON> &json,
                                  const QString &email, const QString &password, Status success, Status failure)
{
    if (!json) {
        // Log-in and sign-up alike report a missing reply, so the screen never waits forever.
        fail(error ? error->localizedDescription() : kUnknownError, failure);
        return;
    }
    // An "errors" field means failure even when a token is also present.
    if ((*json)[QStringLiteral("errors")].exists()) {
        fail((*json)[QStringLiteral("message")].string().value_or(kUnknownError), failure);
        return;
    }
    const auto token = (*json)[QStringLiteral("access_token")].string();
    // A missing, non-text, empty or control-character token fails with the reply's message, or
    // "Unknown Error".
    if (!token || !isCleanToken(*token)) {
        fail((*json)[QStringLiteral("message")].string().value_or(kUnknownError), failure);
        return;
    }
    // The result is published once the account is stored: the main screen reads it then.
    QPointer<LoginController> self(this);
    Preferences::storeAccount(*token, email, password, [self, success, failure](std::optional<Error> error) {
        if (!self)
            return;
        // A storage failure publishes the keyring message and the failure status instead of
        // success.
        if (error) {
            self->fail(keyringFailureMessage(*error), failure);
            return;
        }
        self->setLoginResult(success);
    });
}

QString LoginController::keyringFailureMessage(const Error &error)
{
    return QStringLiteral("Your keyring could not be opened: ") + error.localizedDescription();
}
