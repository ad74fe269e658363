#pragma once

#include "core/controllers/Status.h"
#include "ui/PasswordField.h"

#include <QPointer>
#include <QWidget>

class ActivityIndicator;
class Alert;
class ContentViewModel;
class LoginController;
class PlainButton;
class QCheckBox;
class QLineEdit;

// The log-in and sign-up screen, shown while nobody is logged in. A white column with the
// logo, the title and the form (or a spinner while a request runs) beside a coloured
// panel. It owns its LoginController: the buttons hand the typed texts to it, its error
// text comes up in an alert, and its published result picks the form shown next or, on
// success, moves the screen state to loggedIn. Each time the screen is shown it sizes the
// main window to 800 x 500 and starts the controller's automatic log-in.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    enum class LoginViewState { loading, logIn, signUp };
    Q_ENUM(LoginViewState)

    using PasswordField = ::PasswordField;

    explicit LoginView(ContentViewModel *vm, QWidget *parent = nullptr);

    LoginViewState loginViewState() const { return m_loginViewState; }
    // Shows the spinner or one of the two forms. The buttons, the mode links and the
    // published results set it; the typed texts stay whatever is shown.
    void setLoginViewState(LoginViewState state);
    LoginController *controller() const { return m_ctrl; }

    QString email() const;
    QString password() const;
    QString repeatPassword() const;
    bool keepLogged() const;

Q_SIGNALS:
    void loginViewStateChanged(LoginView::LoginViewState state);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *leftColumn();
    QWidget *form();
    QWidget *optionRow();
    QWidget *mainButton(const QString &title, const char *objectName, PlainButton **button);
    QWidget *modeRow(const QString &prompt, const char *promptName, const QString &link, const QColor &color,
                     const char *linkName, LoginViewState target);
    QWidget *rightPanel();

    void handleResult(Status result);
    void loginErrorChanged(bool error);
    void openResetPage();

    ContentViewModel *m_vm;
    LoginController *m_ctrl;
    LoginViewState m_loginViewState = LoginViewState::loading;

    QWidget *m_loading = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_email = nullptr;
    PasswordField *m_password = nullptr;
    PasswordField *m_repeatPassword = nullptr;
    QWidget *m_repeatPasswordRow = nullptr;
    QCheckBox *m_keepLogged = nullptr;
    PlainButton *m_loginButton = nullptr;
    PlainButton *m_signUpButton = nullptr;
    QWidget *m_loginButtonRow = nullptr;
    QWidget *m_signUpButtonRow = nullptr;
    QWidget *m_toSignUpRow = nullptr;
    QWidget *m_toLogInRow = nullptr;
    QWidget *m_rightPanel = nullptr;

    bool m_alertShown = false;
    // An appearance whose stored-credentials check waits for the screen's first frame.
    bool m_startupPending = false;
    QPointer<Alert> m_alert;
};
