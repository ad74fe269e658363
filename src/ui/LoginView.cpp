#include "ui/LoginView.h"

#include "core/controllers/LoginController.h"
#include "core/controllers/Observe.h"
#include "core/network/BundleSettings.h"
#include "ui/ContentViewModel.h"
#include "ui/kit/ActivityIndicator.h"
#include "ui/kit/Alert.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/DecoratedBox.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/LightPalette.h"
#include "ui/kit/LinkText.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Style.h"
#include "ui/kit/ViewTree.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QUrl>

using namespace ViewTree;

namespace {

constexpr QSize kWindowSize(800, 500);

// The stroked outline around a plain field: 10 above and below, default padding at the sides.
QWidget *fieldFrame(QWidget *field)
{
    QColor stroke = Style::gray();
    stroke.setAlphaF(0.7f);
    auto *box = new DecoratedBox(padding(field, Insets::vertical(10) + Insets::horizontal(Style::defaultPadding)),
                                 {.fill = std::nullopt, .stroke = stroke, .lineWidth = 1, .cornerRadius = 2});
    return box;
}

// The main buttons' label: the title centred, an arrow at the end, white on blue.
QWidget *wideLabel(const QString &title)
{
    // Drawn when the button is shown: the log-in screen opens on its loading state.
    auto *arrow = new ImageView;
    arrow->setIcon(AssetCatalog::symbol(QStringLiteral("arrow.right"), Style::white()));
    arrow->setFixedSize(14, 14);
    QWidget *row = hstack({Child::spacer(), text(title, Style::font(Style::TextStyle::body), Style::white()),
                           Child::spacer(), arrow});
    return new DecoratedBox(padding(row, Insets::vertical(10) + Insets::horizontal(Style::defaultPadding)),
                            {.fill = Style::blue(), .stroke = std::nullopt, .lineWidth = 1, .cornerRadius = 2});
}

} // namespace

LoginView::LoginView(ContentViewModel *vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_ctrl(new LoginController(this))
{
    Q_ASSERT(vm);
    setObjectName(QStringLiteral("loginView"));
    // Always the light appearance, whatever the desktop's colour scheme.
    Style::keepLight(this);
    setAutoFillBackground(true);

    QWidget *column = leftColumn();
    QWidget *panel = rightPanel();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The flexible space, the column and the panel share the width alike.
    layout->addStretch(1);
    layout->addWidget(column, 1);
    layout->addWidget(panel, 1);

    setLoginViewState(LoginViewState::loading);

    // Every published result, the current one first, picks what the screen shows next.
    observe(m_ctrl, &LoginController::loginResult, &LoginController::loginResultChanged, this,
            [this](Status result) { handleResult(result); });
    observe(m_ctrl, &LoginController::loginError, &LoginController::loginErrorChanged, this,
            [this](bool error) { loginErrorChanged(error); });
}

QWidget *LoginView::leftColumn()
{
    auto *logo = named(new ImageView, "logo");
    logo->setAsset(QStringLiteral("logo"));

    QLabel *title = named(text(QStringLiteral("Korvane"), Style::font(Style::TextStyle::largeTitle, QFont::ExtraBold),
                               Style::black()),
                          "title");

    auto *spinner = named(new ActivityIndicator(20), "loadingIndicator");
    m_loading = vstack({Child::spacer(), spinner, named(text(QStringLiteral("Loading\u2026")), "loadingLabel"),
                        Child::spacer()});
    m_loading->setObjectName(QStringLiteral("loading"));

    m_form = form();

    QWidget *column = vstack({Child::spacer(), frame(logo, 128, 128), padding(title, Insets::vertical(10)), m_loading,
                              m_form, Child::spacer()});
    if (auto *box = qobject_cast<QBoxLayout *>(column->layout())) {
        // The loading block holds two of the column's flexible spaces around the spinner.
        box->setStretchFactor(m_loading, 2);
        // The form's fields span the column's width.
        box->setAlignment(m_form, {});
        box->setAlignment(m_loading, {});
    }
    QWidget *padded = padding(column, Insets::horizontal(50));
    padded->setObjectName(QStringLiteral("leftColumn"));
    return background(padded, Style::white());
}

QWidget *LoginView::form()
{
    m_email = named(new QLineEdit, "emailField");
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    m_email->setFrame(false);
    m_email->setFont(Style::font(Style::TextStyle::body));

    m_password = named(new PasswordField(QStringLiteral("Password")), "passwordField");
    m_repeatPassword = named(new PasswordField(QStringLiteral("Repeat Password")), "repeatPasswordField");
    m_repeatPasswordRow = padding(fieldFrame(m_repeatPassword), Insets::onlyTop(Style::defaultPadding));

    QWidget *group = vstack({
        fieldFrame(m_email),
        padding(fieldFrame(m_password), Insets::onlyTop(Style::defaultPadding)),
        m_repeatPasswordRow,
        optionRow(),
        m_loginButtonRow = mainButton(QStringLiteral("Login"), "loginButton", &m_loginButton),
        m_signUpButtonRow = mainButton(QStringLiteral("Sign Up"), "signUpButton", &m_signUpButton),
        m_toSignUpRow = modeRow(QStringLiteral("Don't have account yet?"), "noAccountText", QStringLiteral("Sign Up"),
                                Style::blue(), "signUpLink", LoginViewState::signUp),
        m_toLogInRow = modeRow(QStringLiteral("If you already have an account, "), "haveAccountText",
                               QStringLiteral("Log In"), Style::blue(), "logInLink", LoginViewState::logIn),
    });
    // Fields and buttons span the column; the rows inside centre their own content.
    if (auto *box = qobject_cast<QBoxLayout *>(group->layout()))
        for (int i = 0; i < box->count(); ++i)
            box->itemAt(i)->setAlignment({});
    group->setObjectName(QStringLiteral("form"));

    connect(m_loginButton, &QAbstractButton::clicked, this, [this] {
        setLoginViewState(LoginViewState::loading);
        m_ctrl->loginPressed(email(), password());
    });
    connect(m_signUpButton, &QAbstractButton::clicked, this, [this] {
        setLoginViewState(LoginViewState::loading);
        m_ctrl->signupPressed(email(), password(), repeatPassword());
    });
    return group;
}

QWidget *LoginView::optionRow()
{
    m_keepLogged = named(new QCheckBox, "keepLoggedIn");
    m_keepLogged->setAccessibleName(QStringLiteral("Keep Logged In"));
    auto *reset = named(new PlainButton(new LinkText(QStringLiteral("Forget Password"), Style::black())),
                        "forgetPasswordLink");
    connect(reset, &QAbstractButton::clicked, this, &LoginView::openResetPage);
    return hstack({m_keepLogged, named(text(QStringLiteral("Keep Logged In"), Style::font(Style::TextStyle::body),
                                            Style::black()),
                                       "keepLoggedInText"),
                   Child::spacer(), reset});
}

QWidget *LoginView::mainButton(const QString &title, const char *objectName, PlainButton **button)
{
    *button = named(new PlainButton(wideLabel(title)), objectName);
    (*button)->setAccessibleName(title);
    // Return presses whichever of the two main buttons is shown.
    (*button)->setDefaultAction(true);
    return padding(*button, Insets::onlyTop(Style::defaultPadding));
}

QWidget *LoginView::modeRow(const QString &prompt, const char *promptName, const QString &link, const QColor &color,
                            const char *linkName, LoginViewState target)
{
    auto *button = named(new PlainButton(new LinkText(link, color)), linkName);
    // Reached with Tab; a click leaves the focus in the field the user is typing in.
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QAbstractButton::clicked, this, [this, button, target] {
        // The link's row hides with the mode it leaves. Focus left to itself would move on
        // to the e-mail field and select its text; it goes to the link that takes this one's place.
        const bool hadFocus = button->hasFocus();
        if (hadFocus)
            button->clearFocus();
        setLoginViewState(target);
        QWidget *shownRow = target == LoginViewState::signUp ? m_toLogInRow : m_toSignUpRow;
        if (hadFocus)
            if (auto *other = shownRow->findChild<PlainButton *>())
                other->setFocus(Qt::OtherFocusReason);
    });
    QWidget *row = hstack({named(text(prompt, Style::font(Style::TextStyle::body), Style::gray()), promptName), button});
    auto *centred = hstack({Child::spacer(), row, Child::spacer()}, 0);
    return padding(centred, Insets::onlyTop(10));
}

QWidget *LoginView::rightPanel()
{
    auto *logo = named(new ImageView, "rightBarLogo");
    logo->setAsset(QStringLiteral("rightBarLogo"));
    QWidget *panel = vstack({Child::spacer(), logo, Child::spacer()});
    panel->setObjectName(QStringLiteral("rightPanel"));
    // Without the colour in the catalogue the panel shows the window's own background.
    const QColor color = AssetCatalog::color(QStringLiteral("rightBarColor"));
    if (color.isValid())
        background(panel, color);
    m_rightPanel = panel;
    return panel;
}

QString LoginView::email() const { return m_email->text(); }
QString LoginView::password() const { return m_password->text(); }
QString LoginView::repeatPassword() const { return m_repeatPassword->text(); }
bool LoginView::keepLogged() const { return m_keepLogged->isChecked(); }

void LoginView::setLoginViewState(LoginViewState state)
{
    const bool formShown = state != LoginViewState::loading;
    const bool signUp = state == LoginViewState::signUp;
    // A password field that leaves the screen takes its eye state with it: it comes back masked.
    if (!formShown)
        m_password->setSecure(true);
    if (!signUp)
        m_repeatPassword->setSecure(true);

    m_loginViewState = state;
    m_loading->setVisible(!formShown);
    m_repeatPasswordRow->setVisible(signUp);
    m_loginButtonRow->setVisible(state == LoginViewState::logIn);
    m_signUpButtonRow->setVisible(signUp);
    m_toSignUpRow->setVisible(state == LoginViewState::logIn);
    m_toLogInRow->setVisible(signUp);
    m_form->setVisible(formShown);
    Q_EMIT loginViewStateChanged(state);
}

void LoginView::handleResult(Status result)
{
    const QPointer<LoginView> self(this);
    switch (result) {
    case Status::none:
    case Status::logInFalse:
        setLoginViewState(LoginViewState::logIn);
        break;
    case Status::logInTrue:
        m_vm->setState(ContentViewModel::ProgramState::loggedIn);
        // The root may already have replaced this screen.
        if (self)
            setLoginViewState(LoginViewState::logIn);
        break;
    case Status::signUpTrue:
        m_vm->setState(ContentViewModel::ProgramState::loggedIn);
        break;
    case Status::signUpFalse:
        setLoginViewState(LoginViewState::signUp);
        break;
    }
}

void LoginView::loginErrorChanged(bool error)
{
    if (!error) {
        if (m_alert)
            m_alert->done(0);
        return;
    }
    if (m_alertShown)
        return;
    m_alertShown = true;
    const QPointer<LoginView> self(this);
    m_alert = Alert::present(m_rightPanel, QStringLiteral("Message"), m_ctrl->loginErrorMsg(),
                             {{QStringLiteral("OK"), Alert::Role::destructive,
                               [self] {
                                   if (self)
                                       self->m_ctrl->setLoginErrorMsg(QString());
                               }}},
                             [self] {
                                 if (!self)
                                     return;
                                 self->m_alertShown = false;
                                 self->m_alert = nullptr;
                                 self->m_ctrl->setLoginError(false);
                             });
}

void LoginView::openResetPage()
{
    const QUrl url(BundleSettings::webHost() + QStringLiteral("/reset_password"), QUrl::StrictMode);
    // Without a web host the text is only a path, which no browser can open.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return;
    QDesktopServices::openUrl(url);
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the window system (un-minimised) is no new appearance.
    if (event->spontaneous())
        return;
    MainWindow::resizeKeepingBottomLeft(MainWindow::get(), kWindowSize);
    // The stored credentials are read from the keychain once the screen has been drawn, so
    // that the window shows without waiting for the Secret Service.
    m_startupPending = true;
    update();
}

bool LoginView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && m_startupPending) {
        m_startupPending = false;
        QMetaObject::invokeMethod(m_ctrl, &LoginController::startup, Qt::QueuedConnection);
    }
    return handled;
}
