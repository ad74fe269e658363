/*
 * Tests the application shell. CheckForUpdatesView and UpdaterSettingsView are driven against an
 * Updater built with a recording user driver and a fake package installer. It also checks that
 * KorvaneApp keeps windows from being maximised, what its menus hold, and how ContentView swaps
 * LoginView and VPNMainView as ContentViewModel's state changes. initTestCase writes and loads a
 * bundle settings file in a temporary directory before any test runs, and cleanup erases the
 * stored account after each test.
 */
#include "FakePackageInstaller.h"
#include "RecordingUserDriver.h"

#include "core/controllers/KorvaneController.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "support/ScopedUserDefaults.h"
#include "ui/CheckForUpdatesView.h"
#include "ui/ContentView.h"
#include "ui/KorvaneApp.h"
#include "ui/LoginView.h"
#include "ui/Screenshot.h"
#include "ui/UpdaterSettingsView.h"
#include "ui/VPNMainView.h"
#include "updater/Updater.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

// The application shell: the update command and settings, the menus, the windows'
// zoom rule, and the root view's screen switching.
class TstShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Keeps the user defaults scoped to this test object.
    ScopedUserDefaults m_defaults;

    // An updater whose feed no one serves, with a driver the test answers.
    struct TestUpdater {
        // The raw pointer stays with the test after the unique_ptr in the constructor hands the
        // driver to the updater. It is declared before updater, so it already exists when the
        // updater's initializer runs.
        RecordingUserDriver *driver = new RecordingUserDriver;
        Updater updater;

        TestUpdater()
            : updater(configuration(), std::unique_ptr<UserDriver>(driver), std::make_unique<FakePackageInstaller>())
        {
        }

        // Builds a configuration with running version 1.0.0 and a cache folder under the system
        // temporary directory.
        static UpdaterConfiguration configuration()
        {
            UpdaterConfiguration c;
            c.feedUrl = QUrl(QStringLiteral("http://127.0.0.1:1/appcast.xml"));
            c.runningVersion = QStringLiteral("1.0.0");
            c.cacheDirectory = QDir::temp().filePath(QStringLiteral("korvane-shell-test-updates"));
            return c;
        }
    };

    // Stores only a token and an email; eraseAccount clears those two and the password as well.
    static void storeAccount()
    {
        Preferences::setToken(QStringLiteral("token-for-the-shell-test"));
        Preferences::setEmail(QStringLiteral("demo@korvane.io"));
    }

    static void eraseAccount()
    {
        Preferences::setToken(std::nullopt);
        Preferences::setEmail(std::nullopt);
        Preferences::setPassword(std::nullopt);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every service address points at a closed loopback port: nothing leaves the machine.
        const QString bundle = m_dir.filePath(QStringLiteral("korvane-bundle.ini"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file also turns crash reporting off.
        file.write("[Service]\nServerPath=http://127.0.0.1:1/api/\nWebHost=https://korvane.io\n"
                   "[Updater]\nFeedURL=http://127.0.0.1:1/appcast.xml\n"
                   "[CrashReporting]\nEnabled=false\n");
        file.close();
        // If loading fails, the whole test case stops here.
        QVERIFY(BundleSettings::load(bundle));
    }

    void cleanup()
    {
        eraseAccount();
    }

    // The command must be disabled before start, enabled once started, and disabled during a
    // check. It stays disabled while the error waits for acknowledgement, and is enabled again
    // only after the driver acknowledges it.
    void checkForUpdatesCommandIsEnabledExactlyWhileTheUpdaterCanCheck()
    {
        TestUpdater t;
        CheckForUpdatesView command(&t.updater);
        QCOMPARE(command.text(), QStringLiteral("Check for Updates\u2026"));
        QVERIFY(!command.isEnabled()); // not started yet

        t.updater.start();
        QVERIFY(command.isEnabled());

        command.trigger();
        QVERIFY(!command.isEnabled());
        // The unreachable feed ends in the updater's error, which waits for the user.
        QTRY_VERIFY_WITH_TIMEOUT(t.driver->has(RecordingUserDriver::Kind::Error), 10000);
        QVERIFY(!command.isEnabled());
        t.driver->acknowledge();
        QTRY_VERIFY(command.isEnabled());
    }

    // Turning automatic checks off must grey out the download box without changing its checked
    // state or the updater's stored value. Once checks are back on, clicking the download box
    // clears that value.
    void automaticDownloadToggleIsDisabledWhileChecksAreOffAndKeepsItsValue()
    {
        TestUpdater t;
        t.updater.setAutomaticallyChecksForUpdates(true);
        t.updater.setAutomaticallyDownloadsUpdates(true);
        UpdaterSettingsView view(&t.updater);
        view.show();
        auto *checks = view.findChild<QCheckBox *>(QStringLiteral("automaticallyChecksForUpdates"));
        auto *downloads = view.findChild<QCheckBox *>(QStringLiteral("automaticallyDownloadsUpdates"));
        QVERIFY(checks && downloads);
        QCOMPARE(checks->text(), QStringLiteral("Automatically check for updates"));
        QCOMPARE(downloads->text(), QStringLiteral("Automatically download updates"));
        QVERIFY(downloads->isEnabled() && downloads->isChecked());

        QTest::mouseClick(checks, Qt::LeftButton);
        QVERIFY(!t.updater.automaticallyChecksForUpdates());
        QVERIFY(!downloads->isEnabled());
        QVERIFY(downloads->isChecked());
        QVERIFY(t.updater.automaticallyDownloadsUpdates());

        QTest::mouseClick(checks, Qt::LeftButton);
        QVERIFY(t.updater.automaticallyChecksForUpdates());
        QVERIFY(downloads->isEnabled() && downloads->isChecked());

        QTest::mouseClick(downloads, Qt::LeftButton);
        QVERIFY(!t.updater.automaticallyDownloadsUpdates());
    }

    void theApplicationKeepsEveryWindowFromBeingMaximisedIncludingLaterOnes()
    {
        // The application guards its windows by itself, from the moment it is made.
        KorvaneApp app;
        QMainWindow main;
        main.show();
        QVERIFY(!main.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // Requests maximising and then polls, because the application may undo the state only
        // after events are processed.
        main.setWindowState(Qt::WindowMaximized);
        QTRY_VERIFY(!main.windowState().testFlag(Qt::WindowMaximized));

        // Windows made afterwards, of other kinds, follow the same rule.
        QWidget later(nullptr, Qt::Window | Qt::WindowMaximizeButtonHint);
        later.show();
        QVERIFY(!later.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QDialog dialog(&main);
        dialog.setWindowFlag(Qt::WindowMaximizeButtonHint, true);
        dialog.show();
        QTRY_VERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    // body() builds and shows the content window. No action may mention "New" or use the standard
    // New shortcut. The File menu must hold exactly one action, bound to Ctrl+Q, and the Help menu
    // must hold three actions in a fixed order.
    void menusHaveQuitAndTheUpdateCommandsButNoNewItem()
    {
        KorvaneApp app;
        app.body();
        QMainWindow *window = app.contentWindow();
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        const QList<QAction *> actions = window->findChildren<QAction *>();
        for (QAction *action : actions) {
            QVERIFY2(!action->text().contains(QStringLiteral("New")), qPrintable(action->text()));
            QVERIFY(action->shortcut() != QKeySequence(QKeySequence::New));
        }
        auto *file = window->findChild<QMenu *>(QStringLiteral("fileMenu"));
        QVERIFY(file);
        QCOMPARE(file->actions().size(), 1);
        QCOMPARE(file->actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

        auto *help = window->findChild<QMenu *>(QStringLiteral("helpMenu"));
        QVERIFY(help);
        QStringList titles;
        for (QAction *action : help->actions())
            titles << action->text();
        QCOMPARE(titles, QStringList({QStringLiteral("About Korvane"), QStringLiteral("Check for Updates\u2026"),
                                      QStringLiteral("Update Settings\u2026")}));
        // Started at once, the updater can check (its feed answers nothing here).
        QTRY_VERIFY(help->actions().at(1)->isEnabled());

        // The third Help action opens the updater settings window, which also lacks the maximise
        // button.
        help->actions().at(2)->trigger();
        UpdaterSettingsView *settings = app.updaterSettingsView();
        QVERIFY(settings && settings->isVisible());
        QVERIFY(!settings->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    // The screens' sizes are the content's, below the content window's menu bar: 800 x 500
    // for both forms of the log-in screen, 300 x 600 or 800 x 600 for the main screen.
    void eachScreenGetsItsSizeBelowTheMenuBarOfTheContentWindow()
    {
        KorvaneApp app;
        app.body();
        QMainWindow *window = app.contentWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QMenuBar *bar = window->menuBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->height() > 0);
        ContentView *content = app.contentView();
        auto *login = qobject_cast<LoginView *>(content->screen());
        QVERIFY(login);
        QTRY_COMPARE(login->loginViewState(), LoginView::LoginViewState::logIn);

        // Processes pending events, then compares sizes. QRect::bottom() is inclusive, so the
        // content starts one pixel below it; a bar 24 high at y 0 ends at 23, and for 800 x 500
        // the window must be 800 x 524. A failing QCOMPARE returns only from the lambda.
        const auto contentShows = [&](QSize size) {
            QCoreApplication::processEvents();
            QCOMPARE(content->size(), size);
            QCOMPARE(content->screen()->size(), size);
            QCOMPARE(content->geometry().top(), bar->geometry().bottom() + 1);
            QCOMPARE(window->size(), QSize(size.width(), size.height() + bar->height()));
        };
        contentShows(QSize(800, 500));

        auto *signUpLink = login->findChild<QWidget *>(QStringLiteral("signUpLink"));
        QVERIFY(signUpLink);
        // The click goes to the link's centre.
        QTest::mouseClick(signUpLink, Qt::LeftButton, {}, signUpLink->rect().center());
        QCOMPARE(login->loginViewState(), LoginView::LoginViewState::signUp);
        contentShows(QSize(800, 500));
        // Everything of the sign-up form is inside the screen, the "Log In" link at the bottom too.
        for (const char *name : {"emailField", "passwordField", "repeatPasswordField", "signUpButton", "logInLink"}) {
            auto *widget = login->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(widget && widget->isVisible(), name);
            const QRect inScreen(widget->mapTo(login, QPoint(0, 0)), widget->size());
            QVERIFY2(login->rect().contains(inScreen), name);
        }
        saveScreenshot(window, QStringLiteral("signup-window"));

        storeAccount();
        // With an account stored, switching to loggedIn must show the main screen at 300 x 600.
        content->vm()->setState(ContentViewModel::ProgramState::loggedIn);
        QVERIFY(qobject_cast<VPNMainView *>(content->screen()));
        contentShows(QSize(300, 600)); // compact view, on by default
    }

    // Setting the same state again must keep the same screen widget. Switching from log-in to
    // loggedIn must destroy the log-in screen. A repeated loggedIn must keep both the main screen
    // and its controller.
    void stateDecidesTheScreenAndAnEqualAssignmentKeepsIt()
    {
        storeAccount();
        ContentView root;
        root.resize(800, 600);
        root.show();
        QVERIFY(qobject_cast<LoginView *>(root.screen()));
        // A QPointer becomes null when its widget is deleted, which lets the test see the
        // deletion. QTRY allows for deletion that happens later, in the event loop.
        QPointer<QWidget> login = root.screen();

        root.vm()->setState(ContentViewModel::ProgramState::needLogin);
        QCOMPARE(root.screen(), login.data());

        root.vm()->setState(ContentViewModel::ProgramState::loggedIn);
        auto *main = qobject_cast<VPNMainView *>(root.screen());
        QVERIFY(main);
        QTRY_VERIFY(!login); // the log-in screen and its controller are gone
        QPointer<KorvaneController> ctrl = main->findChild<KorvaneController *>();
        QVERIFY(ctrl);

        root.vm()->setState(ContentViewModel::ProgramState::loggedIn);
        QCOMPARE(root.screen(), main);
        QCOMPARE(main->findChild<KorvaneController *>(), ctrl.data());
    }

    // Logging out must destroy both the first main screen and its controller. The second log-in
    // must build a new main screen that has its own controller.
    void logOutThenLogInGivesAFreshMainScreenAndController()
    {
        storeAccount();
        ContentView root;
        root.show();
        root.vm()->setState(ContentViewModel::ProgramState::loggedIn);
        QPointer<QWidget> first = root.screen();
        QPointer<KorvaneController> firstCtrl = first->findChild<KorvaneController *>();
        QVERIFY(firstCtrl);

        root.vm()->setState(ContentViewModel::ProgramState::needLogin);
        QVERIFY(qobject_cast<LoginView *>(root.screen()));
        QTRY_VERIFY(!first && !firstCtrl);

        storeAccount();
        root.vm()->setState(ContentViewModel::ProgramState::loggedIn);
        auto *second = qobject_cast<VPNMainView *>(root.screen());
        QVERIFY(second);
        QVERIFY(second->findChild<KorvaneController *>());
    }
};

// QTEST_MAIN supplies main() and runs each private slot as a test.
QTEST_MAIN(TstShell)
#include "tst_shell.moc"
