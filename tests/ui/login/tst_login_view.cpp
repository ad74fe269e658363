/*
 * Tests the log-in screen by placing a LoginView in a root window next to a ContentViewModel,
 * driving it with simulated keys and clicks, and checking its mode (logIn, signUp or loading), the
 * root program state, alerts, focus, window size and colours. Each test function builds its own
 * Screen, types or clicks, then waits for the controller's result and for the requests that
 * m_standin records. The test cases share state: the bundle INI written into m_dir, the
 * Preferences keychain, the window registered with MainWindow, and Alert's list of presented
 * alerts. init() clears that state before every row, and cleanup() clears it after, so the tests
 * can run in any order.
 */
#include "support/DarkDesktopPalette.h"
#include "core/controllers/LoginController.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "support/StandinProcess.h"
#include "ui/ContentViewModel.h"
#include "ui/LoginView.h"
#include "ui/PasswordField.h"
#include "ui/kit/Alert.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PlainButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using Mode = LoginView::LoginViewState;
using ProgramState = ContentViewModel::ProgramState;

namespace {

// The tests expect m_standin to accept kDemo with kDemoPassword and to refuse other passwords with
// kRefused as the alert's text.
const QString kDemo = QStringLiteral("demo@korvane.io");
const QString kDemoPassword = QStringLiteral("korvane-demo");
const QString kRefused = QStringLiteral("These credentials do not match our records.");

// The root window with one log-in screen in it, as the application shows it.
struct Screen {
    // vm is declared before window, so it is built first and destroyed last; the view, a child of
    // window, never outlives the model it was given.
    ContentViewModel vm;
    QWidget window;
    // Owned by window through the Qt parent chain; Screen does not delete it.
    LoginView *view;

    // Passing false leaves MainWindow unset, which the test without a main window relies on;
    // cleanup() resets MainWindow to nullptr after every test.
    explicit Screen(bool registerMainWindow = true)
    {
        auto *layout = new QVBoxLayout(&window);
        // With no margins the view fills the window, so the window's size is the size the view
        // asks for.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new LoginView(&vm, &window);
        layout->addWidget(view);
        if (registerMainWindow)
            MainWindow::set(&window);
    }

    // The geometry is the client area requested before showing; the view may resize it, as the
    // size test checks.
    void show(QRect geometry = {100, 200, 500, 450})
    {
        window.setGeometry(geometry);
        window.show();
        window.activateWindow();
        // Key clicks go to the focused widget, so the window must be active before a test types
        // into it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    template <typename W = QWidget>
    W *find(const char *name) const
    {
        // findChild searches all descendants recursively, by objectName, and returns nullptr when
        // no widget of type W has that name.
        return view->findChild<W *>(QString::fromLatin1(name));
    }
    QLineEdit *email() const { return find<QLineEdit>("emailField"); }
    PasswordField *password() const { return find<PasswordField>("passwordField"); }
    PasswordField *repeat() const { return find<PasswordField>("repeatPasswordField"); }
    QString label(const char *buttonName) const
    {
        auto *button = find(buttonName);
        return button ? button->findChild<QLabel *>()->text() : QString();
    }
    bool shown(const char *name) const
    {
        // isVisible() is true only when the widget and all its ancestors are shown, so a control
        // in a hidden row counts as not shown.
        QWidget *w = find(name);
        return w && w->isVisible();
    }
};

void click(QWidget *widget)
{
    // Checking presence and visibility first turns a click on a missing or hidden control into a
    // failure rather than an event that does nothing.
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

Alert *shownAlert()
{
    // Alerts are top-level windows named "alert"; this returns the first visible one, or nullptr
    // when none is shown or the widget is not an Alert.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("alert") && w->isVisible())
            return qobject_cast<Alert *>(w);
    return nullptr;
}

// Receives the links the screen opens instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they were opened; empty when nothing was opened.
    QList<QUrl> opened;
public Q_SLOTS:
    // Called by name as the URL handler registered with QDesktopServices, so it must stay a slot
    // taking a QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// One m_standin process and one temporary directory serve every test function and data row.
class TstLoginView : public QObject
{
    Q_OBJECT

    StandinProcess m_standin;
    // Holds the generated bundle INI; the directory and file are removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;

    // Writes a one-group INI and loads it, returning false if the file cannot be opened or
    // BundleSettings rejects it. Truncate replaces the previous content, so each call fully sets
    // both keys.
    bool loadBundle(const QString &webHost)
    {
        const QString path = m_dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // For an empty webHost the file ends with the line "WebHost=" and no value, the "no web
        // host" case of the reset test.
        file.write("[Service]\nServerPath=" + m_standin.baseUrl().toUtf8() + "\nWebHost=" + webHost.toUtf8() + "\n");
        file.close();
        return BundleSettings::load(path);
    }

    int requestsTo(const QString &path)
    {
        // m_standin records each request as a JSON object with a "path" field; this counts paths
        // ending with the given suffix. "auth/login/email" ends in "ogin/email", so it is not
        // counted for "auth/email".
        int count = 0;
        for (const auto &request : m_standin.requests())
            if (request.toObject().value(QStringLiteral("path")).toString().endsWith(path))
                ++count;
        return count;
    }

    static void eraseAccount()
    {
        // Clearing the stored email and password matters: stored credentials make a new screen log
        // in by itself, as the stored-credentials test shows.
        Preferences::setToken(std::nullopt);
        Preferences::setEmail(std::nullopt);
        Preferences::setPassword(std::nullopt);
    }

    // Waits for the alert, checks it and answers "OK".
    static void answerAlert(const QString &message)
    {
        // The alert may appear after a network reply, hence the retrying wait; the final wait
        // makes sure the next step sees no alert.
        QTRY_VERIFY(shownAlert());
        Alert *alert = shownAlert();
        QCOMPARE(alert->text(), QStringLiteral("Message"));
        QCOMPARE(alert->informativeText(), message);
        // The OK button is found by its objectName, so the check does not depend on button order.
        click(alert->findChild<QAbstractButton *>(QStringLiteral("alertButton:OK")));
        QTRY_VERIFY(!shownAlert());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registers Status with Qt's meta-type system before any test uses it as a data column or
        // as a signal argument.
        qRegisterMetaType<Status>();
        // Without the process no test can run, so the whole case fails here with the process's own
        // error text.
        QVERIFY2(m_standin.isRunning(), qPrintable(m_standin.errorString()));
        // The default web host; the reset-link test loads others and restores this one afterwards.
        QVERIFY(loadBundle(QStringLiteral("https://korvane.example")));
        // Sign-up sends the device identifier; a fixed one keeps the tests independent of the machine.
        Preferences::defaultKeychain().set(QStringLiteral("5F3C9A2E-8B1D-4E7A-9C6B-2D4F8A1E3B71"), QStringLiteral("uid"), true);
    }

    void init()
    {
        // init() runs before every test function and every data row, so each starts logged out
        // with nothing stored.
        eraseAccount();
        // Request counts in the tests are compared from zero, which needs m_standin's log emptied
        // here.
        QVERIFY(m_standin.reset());
        // Alert::presentedAlerts() then counts only the current test's alerts; the alert test
        // expects exactly two.
        Alert::clearPresented();
    }

    void cleanup()
    {
        // Each Screen is a local of its test and is already destroyed here, so MainWindow must not
        // keep pointing at its window.
        MainWindow::set(nullptr);
        // Deletes alerts a failed test left on screen; shownAlert() rescans after each deletion
        // until none is visible.
        while (Alert *alert = shownAlert())
            delete alert;
    }

    void cleanupTestCase()
    {
        eraseAccount();
        // Removes the fixed device identifier stored in initTestCase() from the keychain.
        Preferences::defaultKeychain().remove(QStringLiteral("uid"), true);
    }

    void firstDisplayShowsTheLogInForm()
    {
        Screen s;
        s.show();
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
        QVERIFY(!s.shown("loading"));
        QCOMPARE(s.find<QLabel>("loadingLabel")->text(), QStringLiteral("Loading\u2026"));

        QCOMPARE(s.find<ImageView>("logo")->assetName(), QStringLiteral("logo"));
        QCOMPARE(s.find<ImageView>("logo")->size(), QSize(128, 128));
        QCOMPARE(s.find<QLabel>("title")->text(), QStringLiteral("Korvane"));
        QCOMPARE(s.find<ImageView>("rightBarLogo")->assetName(), QStringLiteral("rightBarLogo"));

        QVERIFY(s.email()->isVisible());
        QCOMPARE(s.email()->placeholderText(), QStringLiteral("Email"));
        QCOMPARE(s.password()->lineEdit()->placeholderText(), QStringLiteral("Password"));
        QCOMPARE(s.password()->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(!s.repeat()->isVisible());
        QCOMPARE(s.find<QLabel>("keepLoggedInText")->text(), QStringLiteral("Keep Logged In"));
        // Keep Logged In starts unchecked, and the root state starts at needLogin.
        QVERIFY(!s.find<QCheckBox>("keepLoggedIn")->isChecked());
        QCOMPARE(s.label("forgetPasswordLink"), QStringLiteral("Forget Password"));
        QVERIFY(s.shown("loginButton"));
        QVERIFY(!s.shown("signUpButton"));
        QCOMPARE(s.label("loginButton"), QStringLiteral("Login"));
        QCOMPARE(s.find<QLabel>("noAccountText")->text(), QStringLiteral("Don't have account yet?"));
        QCOMPARE(s.label("signUpLink"), QStringLiteral("Sign Up"));
        QVERIFY(!s.shown("logInLink"));
        QCOMPARE(s.vm.state(), ProgramState::needLogin);
    }

    void modeLinksSwitchTheFormAndKeepEveryText()
    {
        Screen s;
        s.show();
        QTest::keyClicks(s.email(), QStringLiteral("someone@example.com"));
        QTest::keyClicks(s.password()->lineEdit(), QStringLiteral("first-secret"));

        // Sign-up shows the repeat field, the Sign Up button and the Log In link, and hides their
        // log-in counterparts.
        click(s.find("signUpLink"));
        QCOMPARE(s.view->loginViewState(), Mode::signUp);
        QVERIFY(s.repeat()->isVisible());
        QCOMPARE(s.repeat()->lineEdit()->placeholderText(), QStringLiteral("Repeat Password"));
        QVERIFY(s.shown("signUpButton"));
        QVERIFY(!s.shown("loginButton"));
        QCOMPARE(s.label("signUpButton"), QStringLiteral("Sign Up"));
        QCOMPARE(s.find<QLabel>("haveAccountText")->text(), QStringLiteral("If you already have an account, "));
        QCOMPARE(s.label("logInLink"), QStringLiteral("Log In"));
        QVERIFY(!s.shown("signUpLink"));
        // Typed while in sign-up, so the repeat field's text must survive the round trip back to
        // log-in and out again.
        QTest::keyClicks(s.repeat()->lineEdit(), QStringLiteral("second-secret"));

        click(s.find("logInLink"));
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
        QVERIFY(!s.repeat()->isVisible());
        click(s.find("signUpLink"));
        // All three texts are kept across both switches, including the repeat field's while it was
        // hidden.
        QCOMPARE(s.email()->text(), QStringLiteral("someone@example.com"));
        QCOMPARE(s.password()->text(), QStringLiteral("first-secret"));
        QCOMPARE(s.repeat()->text(), QStringLiteral("second-secret"));
        // Switching sends nothing.
        QCOMPARE(s.view->controller()->loginResult(), Status::none);
        // Zero, since init() emptied m_standin's log; switching modes makes no request.
        QCOMPARE(m_standin.requests().size(), 0);
    }

    // A link's row hides with the mode it leaves: the focus must not fall on the e-mail field
    // with its text selected, where the next key would replace it.
    void modeLinksLeaveTheFocusWhereItBelongs()
    {
        Screen s;
        s.show();
        QTest::keyClicks(s.email(), QStringLiteral("someone@example.com"));
        // Focus is put in the password field on purpose, so the check below shows that a mouse
        // click on a link leaves it there.
        s.password()->lineEdit()->setFocus();
        QTest::keyClicks(s.password()->lineEdit(), QStringLiteral("secret"));

        // A click leaves the focus in the field the user typed in.
        click(s.find("signUpLink"));
        QCOMPARE(s.view->loginViewState(), Mode::signUp);
        QCOMPARE(QApplication::focusWidget(), s.password()->lineEdit());
        click(s.find("logInLink"));
        QCOMPARE(QApplication::focusWidget(), s.password()->lineEdit());

        // From the keyboard the focus moves to the link that takes the pressed one's place.
        s.find("signUpLink")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(s.view->loginViewState(), Mode::signUp);
        QCOMPARE(QApplication::focusWidget(), s.find("logInLink"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
        QCOMPARE(QApplication::focusWidget(), s.find("signUpLink"));
        // No selection in the e-mail field means the focus never passed through it on the way
        // between links.
        QVERIFY(!s.email()->hasSelectedText());
        QCOMPARE(s.email()->text(), QStringLiteral("someone@example.com"));
    }

    // Expected objectNames reached by Tab from the e-mail field. Each PasswordField contributes
    // its line edit, named "text", and its eye button, so the sign-up row lists that pair twice.
    void tabReachesEveryControlInTheFormsOrder_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("log-in") << false
                                << QStringList{"text", "eyeButton", "keepLoggedIn", "forgetPasswordLink", "loginButton", "signUpLink"};
        QTest::newRow("sign-up") << true
                                 << QStringList{"text", "eyeButton", "text", "eyeButton", "keepLoggedIn", "forgetPasswordLink",
                                                "signUpButton", "logInLink"};
    }
    void tabReachesEveryControlInTheFormsOrder()
    {
        QFETCH(bool, signUp);
        QFETCH(QStringList, order);
        Screen s;
        s.show();
        if (signUp)
            click(s.find("signUpLink"));
        s.email()->setFocus();
        QStringList reached;
        // One Tab per expected entry: six presses for the log-in row and eight for the sign-up
        // row, recording the focused widget's name after each.
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, order);
    }

    void mainButtonSendsTheTypedTextsAndFollowsTheResult_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<bool>("returnKey");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<ProgramState>("state");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("message");

        // The empty QString none means either that no repeat text is typed or that no alert is
        // expected.
        const auto loggedIn = ProgramState::loggedIn, needLogin = ProgramState::needLogin;
        const QString none;
        // Successful log-ins end with the log-in form shown; successful sign-ups stay on the
        // spinner; each failure returns to its form with an alert.
        QTest::newRow("Return logs in") << false << true << kDemo << kDemoPassword << none << loggedIn << Mode::logIn << none;
        QTest::newRow("click logs in") << false << false << kDemo << kDemoPassword << none << loggedIn << Mode::logIn << none;
        QTest::newRow("refused log-in returns to the log-in form")
            << false << true << kDemo << QStringLiteral("wrong-password") << none << needLogin << Mode::logIn << kRefused;
        QTest::newRow("invalid e-mail returns to the log-in form")
            << false << false << QStringLiteral("not-an-email") << QStringLiteral("secret1") << none << needLogin << Mode::logIn
            << QStringLiteral("Please enter valid email");
        QTest::newRow("Return signs up and stays on the spinner")
            << true << true << QStringLiteral("new@korvane.io") << QStringLiteral("secret12") << QStringLiteral("secret12")
            << loggedIn << Mode::loading << none;
        QTest::newRow("click signs up and stays on the spinner")
            << true << false << QStringLiteral("new@korvane.io") << QStringLiteral("secret12") << QStringLiteral("secret12")
            << loggedIn << Mode::loading << none;
        QTest::newRow("taken e-mail returns to the sign-up form")
            << true << true << kDemo << QStringLiteral("secret12") << QStringLiteral("secret12") << needLogin << Mode::signUp
            << QStringLiteral("The email has already been taken.");
        QTest::newRow("different passwords return to the sign-up form")
            << true << false << QStringLiteral("new@korvane.io") << QStringLiteral("secret12") << QStringLiteral("secret13")
            << needLogin << Mode::signUp << QStringLiteral("Passwords are not the same");
    }
    void mainButtonSendsTheTypedTextsAndFollowsTheResult()
    {
        QFETCH(bool, signUp);
        QFETCH(bool, returnKey);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(ProgramState, state);
        QFETCH(Mode, mode);
        QFETCH(QString, message);

        Screen s;
        s.show();
        if (signUp)
            click(s.find("signUpLink"));
        QTest::keyClicks(s.email(), email);
        QTest::keyClicks(s.password()->lineEdit(), password);
        if (signUp)
            QTest::keyClicks(s.repeat()->lineEdit(), repeat);

        QList<Mode> modes;
        // Records every mode change in order, so the test can check that loading comes first.
        connect(s.view, &LoginView::loginViewStateChanged, s.view, [&](Mode m) { modes.append(m); });
        // Return is pressed in the password field; otherwise the main button visible in the
        // current mode is clicked.
        if (returnKey)
            QTest::keyClick(s.password()->lineEdit(), Qt::Key_Return);
        else
            click(s.find(signUp ? "signUpButton" : "loginButton"));

        // The press shows the spinner first, then the result decides.
        QTRY_VERIFY(!modes.isEmpty());
        QCOMPARE(modes.first(), Mode::loading);
        // Up to ten seconds for the request to m_standin and its reply.
        QTRY_COMPARE_WITH_TIMEOUT(s.vm.state(), state, 10000);
        // The alert is answered before the final mode is checked; the QTRY_COMPARE then waits for
        // the form to come back.
        if (!message.isEmpty())
            answerAlert(message);
        QTRY_COMPARE(s.view->loginViewState(), mode);
        QCOMPARE(s.shown("loading"), mode == Mode::loading);
        // A successful sign-up changes the mode exactly once, to loading, and never leaves it.
        if (mode == Mode::loading)
            QCOMPARE(modes, QList<Mode>{Mode::loading});
        // The tests expect the controller to hold "NotLoggedIn" when no alert was shown, and an
        // empty text once an alert has been answered.
        QCOMPARE(s.view->controller()->loginErrorMsg(), message.isEmpty() ? QStringLiteral("NotLoggedIn") : QString());
        QVERIFY(!s.view->controller()->loginError());

        // Every text is kept, whatever came back.
        QCOMPARE(s.email()->text(), email);
        QCOMPARE(s.password()->text(), password);
        // In log-in rows nothing was typed into the repeat field, so its text must still be empty.
        QCOMPARE(s.repeat()->text(), repeat);
        // Only checked once a form is back; while the spinner shows, the form's rows are hidden.
        if (mode != Mode::loading)
            QCOMPARE(s.repeat()->isVisible(), signUp);
    }

    void returnDoesNothingWhileTheSpinnerShows()
    {
        Screen s;
        s.show();
        click(s.find("signUpLink"));
        QTest::keyClicks(s.email(), QStringLiteral("new@korvane.io"));
        QTest::keyClicks(s.password()->lineEdit(), QStringLiteral("secret12"));
        QTest::keyClicks(s.repeat()->lineEdit(), QStringLiteral("secret12"));
        // Spies on both buttons prove that the later Return and Enter presses trigger neither of
        // them.
        QSignalSpy logInClicks(s.find<PlainButton>("loginButton"), &QAbstractButton::clicked);
        QSignalSpy signUpClicks(s.find<PlainButton>("signUpButton"), &QAbstractButton::clicked);
        click(s.find("signUpButton"));
        QCOMPARE(s.view->loginViewState(), Mode::loading);

        // Return while the request runs and after it succeeded (a sign-up never leaves the spinner).
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s.vm.state(), ProgramState::loggedIn, 10000);
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTest::keyClick(&s.window, Qt::Key_Enter);
        // Lets any queued reaction to the key presses run before the counts are read.
        QCoreApplication::processEvents();

        QCOMPARE(s.view->loginViewState(), Mode::loading);
        QCOMPARE(signUpClicks.count(), 1);
        QCOMPARE(logInClicks.count(), 0);
        // One sign-up request and no log-in request; the suffix match keeps the two paths apart.
        QCOMPARE(requestsTo(QStringLiteral("auth/email")), 1);
        QCOMPARE(requestsTo(QStringLiteral("auth/login/email")), 0);
    }

    void alertShowsTheControllerTextAndOkEmptiesIt()
    {
        Screen s;
        s.show();
        LoginController *ctrl = s.view->controller();
        QTest::keyClicks(s.email(), QStringLiteral("user@example.com"));
        // "short" has five characters, one fewer than the minimum the expected message names.
        QTest::keyClicks(s.password()->lineEdit(), QStringLiteral("short"));
        click(s.find("loginButton"));

        QTRY_VERIFY(shownAlert());
        Alert *alert = shownAlert();
        // The alert belongs to the screen's window and is window-modal, blocking only that window.
        QCOMPARE(alert->parentWidget(), &s.window);
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(alert->text(), QStringLiteral("Message"));
        QCOMPARE(alert->informativeText(), QStringLiteral("Password should be 6 chars at least"));
        QCOMPARE(alert->buttons().size(), 1);
        QAbstractButton *ok = alert->buttons().first();
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        // The single OK button has DestructiveRole, as the test requires.
        QCOMPARE(alert->buttonRole(ok), QMessageBox::DestructiveRole);
        QVERIFY(ctrl->loginError());

        // Answering OK empties the controller's message and clears its error flag.
        click(ok);
        QTRY_VERIFY(!shownAlert());
        QCOMPARE(ctrl->loginErrorMsg(), QString());
        QVERIFY(!ctrl->loginError());

        // Each failure brings the alert back, with its own text.
        s.email()->clear();
        QTest::keyClicks(s.email(), QStringLiteral("user@"));
        QTest::keyClick(s.email(), Qt::Key_Return);
        answerAlert(QStringLiteral("Please enter valid email"));
        // Two alerts since init() cleared the list: the short password and then the invalid
        // e-mail.
        QCOMPARE(Alert::presentedAlerts().size(), 2);
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
    }

    void eyeButtonsUnmaskTheirOwnFieldAndKeepItsText()
    {
        Screen s;
        s.show();
        click(s.find("signUpLink"));
        PasswordField *password = s.password();
        PasswordField *repeat = s.repeat();
        QTest::keyClicks(password->lineEdit(), QStringLiteral("first-secret"));
        QTest::keyClicks(repeat->lineEdit(), QStringLiteral("second-secret"));
        QCOMPARE(password->eyeButton()->accessibleName(), QStringLiteral("Show password"));
        QCOMPARE(password->symbolName(), QStringLiteral("eye.fill"));
        // The eye closes the field's row: the text takes the width the eye leaves.
        for (PasswordField *field : {password, repeat}) {
            // The eye's rectangle in the field's coordinates; its right edge at width - 1 means it
            // sits flush with the field's right end.
            const QRect eye(field->eyeButton()->mapTo(field, QPoint(0, 0)), field->eyeButton()->size());
            QCOMPARE(eye.right(), field->width() - 1);
            QVERIFY2(eye.width() <= 24, qPrintable(QString::number(eye.width())));
        }
        // Grabbed while masked, to compare with the picture after the click.
        const QImage masked = password->eyeButton()->grab().toImage();

        click(password->eyeButton());
        // The eye is drawn, and drawn anew for the other state.
        const QImage unmasked = password->eyeButton()->grab().toImage();
        QVERIFY(unmasked != masked);
        // Counts pixels that are not transparent and darker than gray level 200; more than ten in
        // each picture means a symbol is actually drawn in both states.
        for (const QImage &eye : {masked, unmasked}) {
            int drawn = 0;
            for (int y = 0; y < eye.height(); ++y)
                for (int x = 0; x < eye.width(); ++x)
                    drawn += qAlpha(eye.pixel(x, y)) > 0 && qGray(eye.pixel(x, y)) < 200;
            QVERIFY2(drawn > 10, qPrintable(QString::number(drawn)));
        }
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(password->symbolName(), QStringLiteral("eye.slash.fill"));
        QCOMPARE(password->eyeButton()->accessibleName(), QStringLiteral("Hide password"));
        QCOMPARE(password->eyeButton()->toolTip(), QStringLiteral("Hide password"));
        QCOMPARE(repeat->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(password->text(), QStringLiteral("first-secret"));

        // Each eye toggles only its own field: the repeat field turns clear while the password
        // field turns masked again.
        click(repeat->eyeButton());
        click(password->eyeButton());
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(repeat->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(password->text(), QStringLiteral("first-secret"));
        QCOMPARE(repeat->text(), QStringLiteral("second-secret"));
        // A click on the eye leaves the focus in the field: typing goes on where it was,
        // whichever way the field shows it.
        repeat->lineEdit()->setFocus();
        click(repeat->eyeButton());
        QCOMPARE(repeat->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), repeat->lineEdit());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
        QCOMPARE(repeat->text(), QStringLiteral("second-secret!"));
    }

    void repeatFieldComesBackMasked_data()
    {
        QTest::addColumn<QByteArray>("leaveBy");
        QTest::addColumn<bool>("passwordStaysClear");
        // Leaving for the log-in form hides only the repeat field; a press hides the whole form.
        QTest::newRow("switch to log-in and back") << QByteArray("logInLink") << true;
        QTest::newRow("failed sign-up") << QByteArray("signUpButton") << false;
    }
    void repeatFieldComesBackMasked()
    {
        QFETCH(QByteArray, leaveBy);
        QFETCH(bool, passwordStaysClear);
        Screen s;
        s.show();
        click(s.find("signUpLink"));
        QTest::keyClicks(s.email(), QStringLiteral("new@korvane.io"));
        QTest::keyClicks(s.password()->lineEdit(), QStringLiteral("secret12"));
        QTest::keyClicks(s.repeat()->lineEdit(), QStringLiteral("secret13"));
        // Both fields are unmasked before leaving the form.
        click(s.password()->eyeButton());
        click(s.repeat()->eyeButton());

        // The Sign Up press fails because secret12 and secret13 differ, which brings up the alert;
        // the log-in link instead returns through the sign-up link.
        click(s.find(leaveBy.constData()));
        if (leaveBy == "signUpButton")
            answerAlert(QStringLiteral("Passwords are not the same"));
        else
            click(s.find("signUpLink"));
        QCOMPARE(s.view->loginViewState(), Mode::signUp);
        QVERIFY(s.repeat()->isVisible());
        // The repeat field always comes back masked; the password field stays clear only when the
        // form was left through the links.
        QCOMPARE(s.repeat()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(s.repeat()->eyeButton()->accessibleName(), QStringLiteral("Show password"));
        QCOMPARE(s.password()->lineEdit()->echoMode(), passwordStaysClear ? QLineEdit::Normal : QLineEdit::Password);
        QCOMPARE(s.repeat()->text(), QStringLiteral("secret13"));
        QCOMPARE(s.password()->text(), QStringLiteral("secret12"));
    }

    void eachAppearanceSizesTheWindowKeepingItsLowerLeftCorner()
    {
        Screen s;
        // Where the window's frame put its lower-left corner when the window was placed at `geometry`.
        const auto lowerLeftOf = [&](QRect geometry) {
            const QRect frame = s.window.frameGeometry(), inner = s.window.geometry();
            // Subtracts the left frame width from the requested left and adds the bottom frame
            // height to the requested bottom. For {100, 200, 500, 450}, bottom() is 649, so the
            // corner's y is 649 plus the bottom frame height.
            return QPoint(geometry.left() - (inner.left() - frame.left()), geometry.bottom() + (frame.bottom() - inner.bottom()));
        };
        const auto lowerLeft = [&] { return s.window.frameGeometry().bottomLeft(); };

        s.show({100, 200, 500, 450});
        // The requested 500 x 450 becomes 800 x 500, and the lower-left corner stays put, so the
        // window grows 50 rows upward and 300 columns to the right.
        QCOMPARE(s.window.size(), QSize(800, 500));
        QCOMPARE(lowerLeft(), lowerLeftOf({100, 200, 500, 450}));

        // The window shown again elsewhere.
        s.window.hide();
        s.show({40, 350, 600, 650});
        QCOMPARE(s.window.size(), QSize(800, 500));
        QCOMPARE(lowerLeft(), lowerLeftOf({40, 350, 600, 650}));

        // The screen shown again inside a window that kept showing (with room above it to
        // grow: a window never grows above the top of the screen).
        s.view->hide();
        // A top of 120 leaves room above the window for it to grow upward by 50 rows.
        s.window.setGeometry(10, 120, 500, 450);
        const QPoint corner = lowerLeft();
        s.view->show();
        QCOMPARE(s.window.size(), QSize(800, 500));
        QCOMPARE(lowerLeft(), corner);

        // Both forms fit the window.
        s.view->setLoginViewState(LoginView::LoginViewState::signUp);
        QVERIFY(s.view->minimumSizeHint().height() <= 500);
        QVERIFY(s.view->minimumSizeHint().width() <= 800);
    }

    void withoutAMainWindowTheSizeStaysAndAutomaticLogInStillRuns()
    {
        // Stored before the Screen is built, so automatic log-in starts with the new screen.
        Preferences::setEmail(kDemo);
        Preferences::setPassword(kDemoPassword);
        Screen s(false);
        s.show({100, 200, 700, 600});
        // Without a registered main window the requested 700 x 600 is kept.
        QCOMPARE(s.window.size(), QSize(700, 600));
        QTRY_COMPARE_WITH_TIMEOUT(s.vm.state(), ProgramState::loggedIn, 10000);
    }

    void storedCredentialsLogInByThemselvesWhileTheFormStaysVisible_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<ProgramState>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("accepted") << kDemo << kDemoPassword << ProgramState::loggedIn << QString();
        QTest::newRow("refused by the service") << kDemo << QStringLiteral("old-password") << ProgramState::needLogin << kRefused;
        QTest::newRow("stored e-mail fails the check")
            << QStringLiteral("demo@korvane") << kDemoPassword << ProgramState::needLogin << QStringLiteral("Please enter valid email");
    }
    void storedCredentialsLogInByThemselvesWhileTheFormStaysVisible()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(ProgramState, state);
        QFETCH(QString, message);
        Preferences::setEmail(email);
        Preferences::setPassword(password);

        // The mode spy is connected before show(), so changes made by the automatic log-in are
        // captured.
        Screen s;
        QList<Mode> modes;
        connect(s.view, &LoginView::loginViewStateChanged, s.view, [&](Mode m) { modes.append(m); });
        s.show();
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
        QVERIFY(s.email()->isVisible());
        QVERIFY(!s.shown("loading"));
        // The form is not filled in from the keychain.
        QCOMPARE(s.email()->text(), QString());

        // Waits until the controller publishes any result other than Status::none, for success and
        // failure alike.
        QTRY_COMPARE_WITH_TIMEOUT(s.view->controller()->loginResult() != Status::none, true, 10000);
        QCOMPARE(s.vm.state(), state);
        if (!message.isEmpty())
            answerAlert(message);
        // Automatic log-in never switches to the spinner; the form stays in log-in mode
        // throughout.
        QVERIFY(!modes.contains(Mode::loading));
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
    }

    void keepLoggedInChangesNothingElse()
    {
        Screen s;
        s.show();
        auto *box = s.find<QCheckBox>("keepLoggedIn");
        // Space toggles the focused check box, the same as a click.
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        QVERIFY(s.view->keepLogged());
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
        QCOMPARE(s.vm.state(), ProgramState::needLogin);
        LoginController *ctrl = s.view->controller();
        QCOMPARE(ctrl->loginResult(), Status::none);
        QVERIFY(!ctrl->loginError());
        QCOMPARE(ctrl->loginErrorMsg(), QStringLiteral("NotLoggedIn"));
        // Checking the box stores no credentials and sends no request.
        QCOMPARE(Preferences::email(), std::nullopt);
        QCOMPARE(Preferences::password(), std::nullopt);
        QCOMPARE(m_standin.requests().size(), 0);
    }

    void resetLinkOpensTheResetPage_data()
    {
        QTest::addColumn<QString>("webHost");
        QTest::addColumn<QString>("opened");
        // The expected URL is the web host followed by "/reset_password"; an empty or unparsable
        // host must open nothing at all.
        QTest::newRow("web host") << QStringLiteral("https://korvane.example") << QStringLiteral("https://korvane.example/reset_password");
        QTest::newRow("web host with a port") << QStringLiteral("https://korvane.example:8443")
                                              << QStringLiteral("https://korvane.example:8443/reset_password");
        QTest::newRow("no web host") << QString() << QString();
        QTest::newRow("blank inside the host") << QStringLiteral("https://korvane example") << QString();
        QTest::newRow("not a URL") << QStringLiteral("https://[korvane") << QString();
    }
    void resetLinkOpensTheResetPage()
    {
        QFETCH(QString, webHost);
        QFETCH(QString, opened);
        QVERIFY(loadBundle(webHost));
        UrlCatcher catcher;
        // Routes https, http, file and scheme-less URLs to catcher.open instead of the desktop.
        for (const char *scheme : {"https", "http", "file", ""})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");

        Screen s;
        s.show();
        click(s.find("forgetPasswordLink"));
        // Unset before any check, so a failing comparison cannot leave the handlers pointing at
        // the local catcher after the function returns.
        for (const char *scheme : {"https", "http", "file", ""})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // Restores the default web host for the tests that follow.
        QVERIFY(loadBundle(QStringLiteral("https://korvane.example")));

        // Exactly one URL when one is expected, otherwise none.
        QCOMPARE(catcher.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        QCOMPARE(s.view->loginViewState(), Mode::logIn);
        QCOMPARE(s.vm.state(), ProgramState::needLogin);
        QVERIFY(!shownAlert());
    }

    void publishedResultPicksTheScreen_data()
    {
        QTest::addColumn<Mode>("from");
        QTest::addColumn<Status>("result");
        QTest::addColumn<ProgramState>("state");
        QTest::addColumn<Mode>("mode");
        const auto in = ProgramState::loggedIn, out = ProgramState::needLogin;
        // Both log-in results end on the log-in form; signUpTrue keeps the current mode;
        // signUpFalse always goes to the sign-up form; none from sign-up returns to log-in.
        QTest::newRow("none from sign-up") << Mode::signUp << Status::none << out << Mode::logIn;
        QTest::newRow("logInTrue from loading") << Mode::loading << Status::logInTrue << in << Mode::logIn;
        QTest::newRow("logInTrue from sign-up") << Mode::signUp << Status::logInTrue << in << Mode::logIn;
        QTest::newRow("logInFalse from loading") << Mode::loading << Status::logInFalse << out << Mode::logIn;
        QTest::newRow("logInFalse from sign-up") << Mode::signUp << Status::logInFalse << out << Mode::logIn;
        QTest::newRow("logInFalse again from log-in") << Mode::logIn << Status::logInFalse << out << Mode::logIn;
        QTest::newRow("signUpTrue from loading") << Mode::loading << Status::signUpTrue << in << Mode::loading;
        QTest::newRow("signUpTrue from log-in") << Mode::logIn << Status::signUpTrue << in << Mode::logIn;
        QTest::newRow("signUpFalse from loading") << Mode::loading << Status::signUpFalse << out << Mode::signUp;
        QTest::newRow("signUpFalse from log-in") << Mode::logIn << Status::signUpFalse << out << Mode::signUp;
    }
    void publishedResultPicksTheScreen()
    {
        QFETCH(Mode, from);
        QFETCH(Status, result);
        QFETCH(ProgramState, state);
        QFETCH(Mode, mode);
        Screen s;
        s.show();
        // Sets the starting mode directly, without any request.
        s.view->setLoginViewState(from);
        // The root state changes first; the form follows.
        std::optional<Mode> modeWhenLoggedIn;
        // Fires only if the root state actually changes, so for needLogin rows, which start at
        // needLogin, it stays nullopt. For "logInTrue from sign-up" it records signUp, and the
        // form then moves to logIn.
        connect(&s.vm, &ContentViewModel::stateChanged, s.view, [&] { modeWhenLoggedIn = s.view->loginViewState(); });

        // The checks that follow run without waiting, so publishing a result must update both the
        // root and the form before returning.
        s.view->controller()->setLoginResult(result);
        QCOMPARE(s.vm.state(), state);
        QCOMPARE(s.view->loginViewState(), mode);
        QCOMPARE(s.shown("loading"), mode == Mode::loading);
        QCOMPARE(s.repeat()->isVisible(), mode == Mode::signUp);
        QCOMPARE(modeWhenLoggedIn, state == ProgramState::loggedIn ? std::optional<Mode>(from) : std::nullopt);
    }

    void rootMayDiscardTheScreenAsSoonAsItIsLoggedIn()
    {
        Screen s;
        s.show();
        // The QPointer turns null when the view is destroyed, which shows that it was deleted.
        QPointer<LoginView> view = s.view;
        // The root replaces the screen from inside the state change, as the application's root does.
        connect(&s.vm, &ContentViewModel::stateChanged, &s.window, [&] { delete view.data(); });
        // The view is deleted inside stateChanged, during this call; the test needs the call to
        // return without touching the deleted view.
        view->controller()->setLoginResult(Status::logInTrue);
        QVERIFY(view.isNull());
        QCOMPARE(s.vm.state(), ProgramState::loggedIn);
    }

    void screenIsLightWhateverTheDesktopScheme()
    {
        // darkDesktop outlives the inner block, so the Screen is built and destroyed while it
        // exists.
        const DarkDesktopPalette darkDesktop;
        {
            Screen s;
            s.show();
            // Lightness runs from 0 to 255: above 200 counts as a light background, below 60 as
            // dark text.
            QVERIFY(s.view->palette().color(QPalette::Window).lightness() > 200);
            QVERIFY(s.email()->palette().color(QPalette::Text).lightness() < 60);
            QVERIFY(s.email()->palette().color(QPalette::Base).lightness() > 200);
            QVERIFY(s.find<QLabel>("keepLoggedInText")->palette().color(QPalette::WindowText).lightness() < 60);
            QVERIFY(s.password()->lineEdit()->palette().color(QPalette::Text).lightness() < 60);
            const QImage picture = s.view->grab().toImage();
            // The form's column is white.
            const QPoint inColumn = s.find("form")->mapTo(s.view, QPoint(2, 2));
            QCOMPARE(QColor(picture.pixel(inColumn)), QColor(Qt::white));

            // The alert is a window of its own; it is light too.
            QTest::keyClicks(s.email(), QStringLiteral("user@"));
            QTest::keyClick(s.email(), Qt::Key_Return);
            QTRY_VERIFY(shownAlert());
            QVERIFY(shownAlert()->palette().color(QPalette::Window).lightness() > 200);
            QVERIFY(shownAlert()->palette().color(QPalette::WindowText).lightness() < 60);
            answerAlert(QStringLiteral("Please enter valid email"));
        }
    }

    void picturesForTheDocumentation()
    {
        // Pictures are written only when this variable names a directory; otherwise the test is
        // skipped.
        const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KORVANE_SCREENSHOT_DIR is not set");
        Screen s;
        s.show();
        QTest::keyClicks(s.email(), QStringLiteral("demo@korvane.io"));
        QTest::keyClicks(s.password()->lineEdit(), QStringLiteral("korvane-demo"));
        QVERIFY(s.window.grab().save(dir + QStringLiteral("/login.png")));

        click(s.find("signUpLink"));
        QTest::keyClicks(s.repeat()->lineEdit(), QStringLiteral("korvane-demo"));
        click(s.repeat()->eyeButton());
        QVERIFY(s.window.grab().save(dir + QStringLiteral("/signup.png")));

        click(s.find("logInLink"));
        // setText on the PasswordField replaces what was typed, so the log-in is refused.
        s.password()->setText(QStringLiteral("wrong-password"));
        click(s.find("loginButton"));
        // Up to ten seconds for the refusal from m_standin.
        QTRY_VERIFY_WITH_TIMEOUT(shownAlert(), 10000);
        Alert *alert = shownAlert();
        // The alert is a window of its own: draw it over the dimmed screen, centred in its upper part.
        QPixmap picture = s.window.grab();
        const QPixmap box = alert->grab();
        {
            QPainter painter(&picture);
            // Dims the whole window with black at alpha 60.
            painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
            // Centred horizontally, and a third of the leftover height from the top; an 800 x 500
            // window with a 400 x 200 alert puts it at (200, 100).
            const QPoint at((s.window.width() - alert->width()) / 2, (s.window.height() - alert->height()) / 3);
            // A translucent shadow offset by 2 to the right and 3 down, drawn under the alert.
            painter.fillRect(QRect(at + QPoint(2, 3), alert->size()), QColor(0, 0, 0, 50));
            painter.drawPixmap(at, box);
            painter.setPen(QColor(0, 0, 0, 90));
            // The outline is shrunk by one pixel on the right and bottom, so it covers exactly the
            // alert's width and height.
            painter.drawRect(QRect(at, alert->size()).adjusted(0, 0, -1, -1));
        }
        QVERIFY(picture.save(dir + QStringLiteral("/login-alert.png")));
        // Dismisses the refusal alert and checks its text, leaving no alert behind.
        answerAlert(kRefused);
    }
};

// Creates the QApplication and runs every private slot as a test; the moc include is required
// because the Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TstLoginView)
#include "tst_login_view.moc"
