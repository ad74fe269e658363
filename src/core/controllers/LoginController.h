#pragma once

#include "core/controllers/Status.h"
#include "core/json/JSON.h"
#include "platform/Error.h"

#include <QObject>
#include <QString>

#include <optional>

// The model behind the log-in and sign-up screen: checks the typed e-mail and
// password, sends the request, stores the token and credentials on success and
// publishes the outcome. A reply without a clean "access_token" text is a failure, and
// so is an account the keyring could not store (the alert names the cause); success is
// published only after the account is stored. Every assignment of a published property
// is announced.
class LoginController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString repeatPassword READ repeatPassword WRITE setRepeatPassword NOTIFY repeatPasswordChanged)
    Q_PROPERTY(bool loginError READ loginError WRITE setLoginError NOTIFY loginErrorChanged)
    Q_PROPERTY(QString loginErrorMsg READ loginErrorMsg WRITE setLoginErrorMsg NOTIFY loginErrorMsgChanged)
public:
    explicit LoginController(QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    QString repeatPassword() const { return m_repeatPassword; }
    void setRepeatPassword(const QString &value);
    bool loginError() const { return m_loginError; }
    void setLoginError(bool value);
    QString loginErrorMsg() const { return m_loginErrorMsg; }
    void setLoginErrorMsg(const QString &value);
    Status loginResult() const { return m_loginResult; }
    void setLoginResult(Status value);

    // True exactly when the whole text matches the e-mail pattern.
    virtual bool isValidEmailAddr(const QString &strToValidate) const;
    // Logs in by itself when an e-mail and a password are stored.
    virtual void startup();
    virtual void loginPressed(const QString &email, const QString &password);
    virtual void signupPressed(const QString &email, const QString &password, const QString &repeatPassword);

    // The log-in alert's text when the account could not be stored in the keyring.
    static QString keyringFailureMessage(const Error &error);

    // Characters as the user sees them (grapheme clusters).
    static qsizetype perceivedLength(const QString &text);

Q_SIGNALS:
    void emailChanged(const QString &value);
    void passwordChanged(const QString &value);
    void repeatPasswordChanged(const QString &value);
    void loginErrorChanged(bool value);
    void loginErrorMsgChanged(const QString &value);
    void loginResultChanged(Status value);

private:
    // The checks shared by log-in and sign-up; on failure publishes it and returns false.
    bool validate(const QString &email, const QString &password, Status failure);
    void fail(const QString &message, Status failure);
    void handleReply(const std::optional<Error> &error, const std::optional<JSON> &json,
                     const QString &email, const QString &password, Status success, Status failure);

    QString m_email;
    QString m_password;
    QString m_repeatPassword;
    bool m_loginError = false;
    QString m_loginErrorMsg = QStringLiteral("NotLoggedIn");
    Status m_loginResult = Status::none;
};
