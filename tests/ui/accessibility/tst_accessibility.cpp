#include "core/network/BundleSettings.h"
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/EraseStoredAccount.h"
#include "support/FakeVPNManager.h"
#include "support/ScopedUserDefaults.h"
#include "support/StandinProcess.h"
#include "ui/AppDelegate.h"
#include "ui/ContentView.h"
#include "ui/ContentViewModel.h"
#include "ui/KorvaneApp.h"
#include "ui/LoginView.h"
#include "ui/MenuOpenWatch.h"
#include "ui/PasswordField.h"
#include "ui/ShownWindow.h"
#include "ui/UpdaterSettingsView.h"
#include "ui/VPNMainView.h"
#include "updater/Updater.h"
#include "updater/WidgetsUserDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Returns the name that Qt's in-process interface reports, trimmed, or an empty string when the
// object has no interface.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// Where a widget is, by the object names (or class names) from its window down.
QString pathOf(const QWidget *widget)
{
    QStringList parts;
    // The walk stops after the first window, so the path starts at the widget's own top-level. For
    // example, a label "title" in an unnamed QWidget in window "alert" gives
    // "alert/QWidget/title".
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return parts.join(QLatin1Char('/'));
}

// Callers skip a viewport, because its name belongs to the scroll area that holds it.
bool isScrollAreaViewport(const QWidget *widget)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// Every control of `root` that a user can reach (shown, and either focusable or a button)
// without an accessible name; the rows of item views and the items of menus count too.
QStringList unnamedControls(const QString &where, QWidget *root)
{
    QStringList unnamed;
    // findChildren leaves out `root` itself, so it is added first and gets the same checks as its
    // descendants.
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (qobject_cast<QMenu *>(w)) {
            // A menu is reachable through whatever opens it, shown or not: each of its items.
            QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(w);
            const QList<QAction *> actions = w->actions();
            for (int i = 0; i < actions.size(); ++i) {
                if (actions[i]->isSeparator() || !actions[i]->isVisible())
                    continue;
                // Each item is looked up by its action's index among the menu's accessible
                // children. A missing interface counts as unnamed, the same as an empty name.
                QAccessibleInterface *item = menu ? menu->child(i) : nullptr;
                if (!item || item->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << where + QStringLiteral(": ") + pathOf(w) + QStringLiteral(" item ") + QString::number(i);
            }
            continue;
        }
        // Menus are handled above, so only non-menu widgets reach this visibility check.
        if (!w->isVisible() || isScrollAreaViewport(w))
            continue;
        // A disabled widget is never focusable here, so it is still checked only when it is a
        // button or a menu bar.
        const bool focusable = w->isEnabled() && (w->focusPolicy() & (Qt::TabFocus | Qt::ClickFocus));
        if (!focusable && !qobject_cast<QAbstractButton *>(w) && !qobject_cast<QMenuBar *>(w))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        // A menu bar is known by its role; what it holds are its menus' names.
        if (!qobject_cast<QMenuBar *>(w) && (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())) {
            unnamed << where + QStringLiteral(": ") + pathOf(w);
            continue;
        }
        // Only the first 20 children of an item view or a menu bar are checked. A list of 150 rows
        // reports at most rows 0 to 19.
        if (iface && (qobject_cast<QAbstractItemView *>(w) || qobject_cast<QMenuBar *>(w))) {
            for (int i = 0; i < qMin(iface->childCount(), 20); ++i) {
                QAccessibleInterface *child = iface->child(i);
                if (!child || child->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << where + QStringLiteral(": ") + pathOf(w) + QStringLiteral(" child ") + QString::number(i);
            }
        }
    }
    return unnamed;
}

// A failed QVERIFY in this helper returns from the helper and marks the test failed, but the
// caller keeps running.
void pressThroughAccessibility(QWidget *widget)
{
    QVERIFY(widget);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // This is the action a screen reader sends, so the control's click behaviour is exercised
    // without a mouse.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// An update with notes that hold a link, and a page with more.
AppcastItem sampleItem()
{
    // Fields not named in this initializer keep their default values.
    return {.version = QStringLiteral("1.1.0"),
            .releaseNotes = QStringLiteral("<ul><li>Faster.</li><li><a href=\"https://korvane.io/x\">More</a></li></ul>"),
            .releaseNotesLink = QUrl(QStringLiteral("https://korvane.io/notes/1.1"))};
}

} // namespace

// The application as a screen reader meets it: every control it can reach has a name, and
// what a click does an accessibility action does too. The interfaces are Qt's in-process ones
// (the offscreen platform has no bridge to the accessibility bus, but the bus reads these).
class TstAccessibility : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    std::unique_ptr<StandinProcess> m_standin;

private Q_SLOTS:
    void initTestCase()
    {
        // Accessibility is switched on before any window of the application is made.
        QAccessible::setActive(true);
        m_standin = std::make_unique<StandinProcess>();
        QVERIFY2(m_standin->isRunning(), qPrintable(m_standin->errorString()));
        const QString bundle = m_dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nServerPath=" + m_standin->baseUrl().toUtf8() + "\n");
        file.close();
        QVERIFY(BundleSettings::load(bundle));
        // The setting lands in the scoped defaults, so automatic update checks stay off for the
        // whole run.
        UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
    }

    void init()
    {
        // Runs before each test, which therefore starts with the fake VPN manager and no stored
        // account.
        FakeVPNManager::install();
        eraseStoredAccount();
    }

    void cleanupTestCase()
    {
        eraseStoredAccount();
        // Replies still on their way when the process ends keep their network threads alive.
        QTRY_COMPARE(Client::shared().requestsInFlight(), 0);
    }

    // Each screen's findings are added to one list and checked only at the end, so one failure
    // message lists every unnamed control at once.
    void everyControlOfEveryScreenSheetAlertAndUpdaterWindowHasAName()
    {
        QStringList unnamed;
        KorvaneApp app;
        // Follows the same launch order as main(), and contentWindow() is read only after body()
        // has run.
        app.appDelegate()->applicationWillFinishLaunching();
        app.body();
        QMainWindow *window = app.contentWindow();
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        ContentView *content = app.contentView();

        // The log-in screen in both of its modes; the mode links work through their action.
        QTRY_VERIFY(qobject_cast<LoginView *>(content->screen()));
        auto *login = qobject_cast<LoginView *>(content->screen());
        // Allows up to 10 seconds for the log-in screen to settle in its log-in mode.
        QTRY_COMPARE_WITH_TIMEOUT(login->loginViewState(), LoginView::LoginViewState::logIn, 10000);
        unnamed += unnamedControls(QStringLiteral("log-in form"), window);
        QCOMPARE(accessibleName(login->findChild<QWidget *>(QStringLiteral("forgetPasswordLink"))), QStringLiteral("Forget Password"));
        QCOMPARE(accessibleName(login->findChild<QWidget *>(QStringLiteral("signUpLink"))), QStringLiteral("Sign Up"));
        // The state change that follows shows that the link's press action does what a click does.
        pressThroughAccessibility(login->findChild<QWidget *>(QStringLiteral("signUpLink")));
        QTRY_COMPARE(login->loginViewState(), LoginView::LoginViewState::signUp);
        unnamed += unnamedControls(QStringLiteral("sign-up form"), window);
        QCOMPARE(accessibleName(login->findChild<QWidget *>(QStringLiteral("logInLink"))), QStringLiteral("Log In"));
        pressThroughAccessibility(login->findChild<QWidget *>(QStringLiteral("logInLink")));
        QTRY_COMPARE(login->loginViewState(), LoginView::LoginViewState::logIn);

        // A refused log-in's alert.
        auto *email = login->findChild<QLineEdit *>(QStringLiteral("emailField"));
        auto *password = login->findChild<PasswordField *>(QStringLiteral("passwordField"));
        QTest::keyClicks(email, QStringLiteral("demo@korvane.io"));
        QTest::keyClicks(password->lineEdit(), QStringLiteral("wrong-password"));
        // A wrong password submitted with Return brings up the refusal alert.
        QTest::keyClick(password->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shownWindow(QStringLiteral("alert")), 10000);
        unnamed += unnamedControls(QStringLiteral("log-in alert"), shownWindow(QStringLiteral("alert")));
        QTest::keyClick(shownWindow(QStringLiteral("alert")), Qt::Key_Return);
        // Waits for the alert to close, so the next shownWindow("alert") cannot find this one.
        QTRY_VERIFY(!shownWindow(QStringLiteral("alert")));

        // The main screen, compact and full.
        password->setText(QStringLiteral("korvane-demo"));
        // The log-in itself is sent through the button's accessibility action rather than a click.
        pressThroughAccessibility(login->findChild<QWidget *>(QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VPNMainView *>(content->screen()), 10000);
        QPointer<QWidget> main = content->screen();
        // Waits for region rows to appear, so the list has children for unnamedControls to check.
        QTRY_VERIFY_WITH_TIMEOUT(main->findChild<QAbstractItemView *>(QStringLiteral("regionList"))->model()->rowCount() > 0, 10000);
        // Both layouts are walked. The map appears only after compact view is switched off, and
        // the test waits for it before the walk.
        Preferences::setCompactView(true);
        unnamed += unnamedControls(QStringLiteral("main screen, compact"), window);
        Preferences::setCompactView(false);
        QTRY_VERIFY(main->findChild<QWidget *>(QStringLiteral("map")));
        unnamed += unnamedControls(QStringLiteral("main screen"), window);

        // The sheets the account menu opens, and the redemption's alert.
        auto *menu = main->findChild<QMenu *>(QStringLiteral("accountMenu"));
        QVERIFY(menu);
        // Returns the active modal widget only when its object name matches `name`, otherwise
        // null. QTRY therefore waits for that particular sheet and not just any modal.
        const auto sheet = [](const char *name) { return QApplication::activeModalWidget() && QApplication::activeModalWidget()->objectName() == QLatin1String(name) ? QApplication::activeModalWidget() : nullptr; };
        menu->findChild<QAction *>(QStringLiteral("menuRedeemCode"))->trigger();
        QTRY_VERIFY(sheet("redeemSheet"));
        unnamed += unnamedControls(QStringLiteral("redeem sheet"), sheet("redeemSheet"));
        QCOMPARE(accessibleName(sheet("redeemSheet")->findChild<QLineEdit *>(QStringLiteral("codeField"))), QStringLiteral("Code"));
        QTest::keyClicks(sheet("redeemSheet")->findChild<QLineEdit *>(QStringLiteral("codeField")), QStringLiteral("KRVN-NONE-2026-0009"));
        // The redeem button is also pressed through accessibility, and the code typed above leads
        // to an alert that is walked next.
        pressThroughAccessibility(sheet("redeemSheet")->findChild<QWidget *>(QStringLiteral("redeemButton")));
        QTRY_VERIFY_WITH_TIMEOUT(shownWindow(QStringLiteral("alert")), 10000);
        unnamed += unnamedControls(QStringLiteral("redemption alert"), shownWindow(QStringLiteral("alert")));
        QTest::keyClick(shownWindow(QStringLiteral("alert")), Qt::Key_Return);
        QTRY_VERIFY(!shownWindow(QStringLiteral("alert")));

        for (const char *name : {"settings", "pricing"}) {
            const QString sheetName = QString::fromLatin1(name) + QStringLiteral("Sheet");
            // Builds the action name from the sheet's name, capitalising the first letter.
            // "settings" gives "menuSettings" and "settingsSheet", and "pricing" gives
            // "menuPricing" and "pricingSheet".
            menu->findChild<QAction *>(QStringLiteral("menu") + QChar(name[0]).toUpper() + QString::fromLatin1(name + 1))->trigger();
            QTRY_VERIFY(sheet(qPrintable(sheetName)));
            QWidget *shown = sheet(qPrintable(sheetName));
            unnamed += unnamedControls(sheetName, shown);
            // Each sheet is closed through its close button's press action and must be gone before
            // the next one opens.
            pressThroughAccessibility(shown->findChild<QWidget *>(QStringLiteral("closeButton")));
            QTRY_VERIFY(!sheet(qPrintable(sheetName)));
        }

        // The Help menu's alert and the updater's settings window.
        window->findChild<QAction *>(QStringLiteral("aboutAction"))->trigger();
        QTRY_VERIFY(shownWindow(QStringLiteral("alert")));
        unnamed += unnamedControls(QStringLiteral("about alert"), shownWindow(QStringLiteral("alert")));
        QTest::keyClick(shownWindow(QStringLiteral("alert")), Qt::Key_Return);
        QTRY_VERIFY(!shownWindow(QStringLiteral("alert")));
        window->findChild<QAction *>(QStringLiteral("updateSettingsAction"))->trigger();
        QTRY_VERIFY(app.updaterSettingsView() && app.updaterSettingsView()->isVisible());
        unnamed += unnamedControls(QStringLiteral("update settings"), app.updaterSettingsView());
        app.updaterSettingsView()->close();

        // Every window of the updater.
        WidgetsUserDriver driver;
        const auto nothing = [] {};
        // A failed QVERIFY here returns only from the lambda. The window must exist and be exposed
        // before its controls are scanned.
        const auto walk = [&](const QString &where) {
            QVERIFY(driver.window());
            QVERIFY(QTest::qWaitForWindowExposed(driver.window()));
            unnamed += unnamedControls(where, driver.window());
        };
        // Every callback does nothing, because these windows are only inspected, never answered.
        driver.showCheckingForUpdates(nothing);
        walk(QStringLiteral("checking for updates"));
        driver.showUpdateFound(sampleItem(), QStringLiteral("1.0.0"), false, [](UpdateChoice) {});
        walk(QStringLiteral("update found"));
        QCOMPARE(accessibleName(driver.window()->findChild<QWidget *>(QStringLiteral("releaseNotesView"))), QStringLiteral("Release notes"));
        // Shows the progress window at 1000 of 5000.
        driver.showDownloadProgress(1000, 5000, nothing);
        walk(QStringLiteral("downloading"));
        driver.showInstalling(sampleItem());
        walk(QStringLiteral("installing"));
        driver.showUpToDate(QStringLiteral("1.0.0"), nothing);
        walk(QStringLiteral("up to date"));
        // A failed install result with a message gives the window an error text to show.
        driver.showInstallResult(sampleItem(), {InstallResult::Outcome::Failed, QStringLiteral("Permission denied")}, nothing);
        walk(QStringLiteral("install result"));
        driver.showError(QStringLiteral("The update information could not be read."), nothing);
        walk(QStringLiteral("update error"));
        driver.dismiss();

        // Prints one path per line, each prefixed with the screen where it was found.
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name:\n") + unnamed.join(QLatin1Char('\n'))));
    }

    // The test runs once for each action the button must support: show menu and press.
    void accountButtonOpensItsMenuThroughItsAccessibilityActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("show menu") << QAccessibleActionInterface::showMenuAction();
        QTest::newRow("press") << QAccessibleActionInterface::pressAction();
    }

    void accountButtonOpensItsMenuThroughItsAccessibilityActions()
    {
        QFETCH(QString, action);
        QVERIFY(!Preferences::defaultKeychain().set(QStringLiteral("token"), QStringLiteral("token"), true));
        QVERIFY(!Preferences::defaultKeychain().set(QStringLiteral("demo@korvane.io"), QStringLiteral("email"), true));
        // Builds the main view directly on a view model set to logged in, without starting the
        // application or logging in.
        ContentViewModel vm;
        vm.setState(ContentViewModel::ProgramState::loggedIn);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new VPNMainView(&vm, &window);
        layout->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *button = view->findChild<QToolButton *>(QStringLiteral("accountMenuButton"));
        auto *menu = view->findChild<QMenu *>(QStringLiteral("accountMenu"));
        QVERIFY(button && menu);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface && iface->actionInterface());
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Account"));
        // The button must report itself as a menu button, not a plain button.
        QCOMPARE(iface->role(), QAccessible::ButtonMenu);
        QVERIFY(iface->actionInterface()->actionNames().contains(action));

        // The watch is set up before the action is sent, so it is already in place when the menu
        // opens.
        MenuOpenWatch watch(menu);
        iface->actionInterface()->doAction(action);
        // The request is answered at once; the menu opens after it.
        QVERIFY(!menu->isVisible());
        QTRY_VERIFY(watch.opened());
        // After the opening is seen, the test also waits for the menu to be hidden again before
        // the window is destroyed.
        QTRY_VERIFY(!menu->isVisible());
    }
};

// Creates the application and runs initTestCase, then init before each test, then cleanupTestCase.
QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
