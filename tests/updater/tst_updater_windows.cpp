#include "PackageKitMock.h"
#include "TestUpdate.h"
#include "platform/settings/UserDefaults.h"
#include "support/ScopedUserDefaults.h"
#include "support/StandinProcess.h"
#include "updater/StandardUpdaterController.h"
#include "updater/Updater.h"
#include "updater/WidgetsUserDriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <optional>

namespace {

// Describes an update offered as 1.1.0 and shown as 1.1, with release notes and a notes link. The
// tests match window text against "1.1" and "Faster connection.", so changing these values breaks
// those checks.
AppcastItem sampleItem()
{
    AppcastItem item;
    item.version = QStringLiteral("1.1.0");
    item.shortVersionString = QStringLiteral("1.1");
    item.releaseNotes = QStringLiteral("<ul><li>Faster connection.</li></ul>");
    item.releaseNotesLink = QUrl(QStringLiteral("https://korvane.io/notes/1.1"));
    item.packageUrl = QUrl(QStringLiteral("https://korvane.io/korvane-1.1.0.deb"));
    item.packageLength = 5000;
    return item;
}

// Returns the first visible top-level widget with this object name, or null if there is none. The
// QTRY checks use the null result to wait until a window has actually closed.
QWidget *visibleWindow(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Counts only pixels that exactly equal the colour. Antialiased edges are missed, so callers only
// ask whether the count is zero or above zero.
int countOf(const QImage &picture, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixelColor(x, y) == color;
    return count;
}

// Lists the object names of visible top-level dialogs. Tests use it to prove that exactly one
// updater window is showing, or none when a flow ends. Widgets that are not QDialogs, such as a
// bare QTextBrowser, are not listed.
QStringList visibleUpdaterWindows()
{
    QStringList names;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QDialog *>(widget))
            names << widget->objectName();
    }
    return names;
}

} // namespace

// Receives the URLs that would open in a browser or file manager.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Collects URLs in the order they were opened.
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// The updater's own windows (WidgetsUserDriver) on the offscreen platform, driven with QTest.
class TestUpdaterWindows : public QObject
{
    Q_OBJECT
private:
    OpenedUrls m_opened;

private Q_SLOTS:
    void initTestCase()
    {
        // The handler slot is looked up by its name "open", so renaming the slot silently stops
        // the capture.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_opened, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // Runs before every test function, so each test sees only the URLs it opened itself.
    void init() { m_opened.urls.clear(); }

    // Each row names the show method to call and the object name its window must carry. Checking,
    // downloading and installing all share one progress window.
    void everyWindowIsNamedAndCannotBeMaximised_data()
    {
        QTest::addColumn<QString>("show");
        QTest::addColumn<QString>("windowName");
        QTest::newRow("checking") << "checking" << "updateProgressWindow";
        QTest::newRow("up to date") << "upToDate" << "upToDateAlert";
        QTest::newRow("update found") << "found" << "updateFoundDialog";
        QTest::newRow("downloading") << "download" << "updateProgressWindow";
        QTest::newRow("installing") << "installing" << "updateProgressWindow";
        QTest::newRow("install result") << "result" << "installResultAlert";
        QTest::newRow("error") << "error" << "updateErrorAlert";
    }
    void everyWindowIsNamedAndCannotBeMaximised()
    {
        QFETCH(QString, show);
        QFETCH(QString, windowName);
        WidgetsUserDriver driver;
        // A callback that ignores its answer, because this test only inspects the window.
        const auto nothing = [] {};
        if (show == QLatin1String("checking"))
            driver.showCheckingForUpdates(nothing);
        else if (show == QLatin1String("upToDate"))
            driver.showUpToDate(QStringLiteral("1.0.0"), nothing);
        else if (show == QLatin1String("found"))
            driver.showUpdateFound(sampleItem(), QStringLiteral("1.0.0"), false, [](UpdateChoice) {});
        else if (show == QLatin1String("download"))
            driver.showDownloadProgress(1000, 5000, nothing);
        else if (show == QLatin1String("installing"))
            driver.showInstalling(sampleItem());
        else if (show == QLatin1String("result"))
            driver.showInstallResult(sampleItem(), {InstallResult::Outcome::Installed, {}}, nothing);
        else
            driver.showError(QStringLiteral("The update information could not be read."), nothing);

        QWidget *window = driver.window();
        QVERIFY(window);
        QCOMPARE(window->objectName(), windowName);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->isWindow());
        // Every window must leave out the maximise button.
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::CustomizeWindowHint); // only the hints we name apply
        QVERIFY(!window->isModal());
        // Every descendant widget must have an object name. If one does not, its class name is the
        // failure message.
        for (const QWidget *child : window->findChildren<QWidget *>())
            QVERIFY2(!child->objectName().isEmpty(), child->metaObject()->className());
        // Only this window may be visible, so windows from earlier tests must already be gone.
        QCOMPARE(visibleUpdaterWindows(), QStringList{windowName});
    }

    void updateFoundButtonsAnswerWithTheirChoice_data()
    {
        QTest::addColumn<QString>("button"); // empty: Escape
        QTest::addColumn<int>("choice");
        QTest::newRow("install") << "installButton" << int(UpdateChoice::Install);
        QTest::newRow("skip") << "skipButton" << int(UpdateChoice::SkipThisVersion);
        QTest::newRow("remind") << "remindLaterButton" << int(UpdateChoice::RemindMeLater);
        // Pressing Escape on the dialog counts as Remind Me Later.
        QTest::newRow("escape") << "" << int(UpdateChoice::RemindMeLater);
    }
    void updateFoundButtonsAnswerWithTheirChoice()
    {
        QFETCH(QString, button);
        QFETCH(int, choice);
        WidgetsUserDriver driver;
        QList<UpdateChoice> answers;
        driver.showUpdateFound(sampleItem(), QStringLiteral("1.0.0"), false,
                               [&answers](UpdateChoice c) { answers.append(c); });
        QWidget *dialog = driver.window();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QString info = dialog->findChild<QLabel *>(QStringLiteral("infoLabel"))->text();
        QVERIFY(info.contains(QLatin1String("Korvane 1.1 is now available")));
        QVERIFY(info.contains(QLatin1String("you have 1.0.0")));
        QVERIFY(dialog->findChild<QTextBrowser *>(QStringLiteral("releaseNotesView"))->toPlainText().contains(QLatin1String("Faster connection.")));
        // Showing the dialog gives no answer before the user acts.
        QVERIFY(answers.isEmpty());
        if (button.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        // The choice arrives at once on the click or key press, before the dialog has finished
        // closing.
        QCOMPARE(answers, QList<UpdateChoice>{UpdateChoice(choice)});
        QTRY_VERIFY(!visibleWindow(QStringLiteral("updateFoundDialog")));
        QCOMPARE(answers.size(), 1); // closing after the choice answers nothing more
    }

    void releaseNotesLinkOpensInTheBrowser()
    {
        WidgetsUserDriver driver;
        driver.showUpdateFound(sampleItem(), QStringLiteral("1.0.0"), false, [](UpdateChoice) {});
        auto *link = driver.window()->findChild<QLabel *>(QStringLiteral("releaseNotesLinkLabel"));
        QVERIFY(link && link->isVisibleTo(driver.window()));
        // Emits the label's signal directly, because where the link text sits is unknown. The
        // driver must pass the URL to QDesktopServices, which delivers it to m_opened.
        Q_EMIT link->linkActivated(QStringLiteral("https://korvane.io/notes/1.1"));
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://korvane.io/notes/1.1"))});
    }

    void windowsTakeTheGivenPaletteAndLinksItsLinkColour()
    {
        // The desktop's links are red; the application gives its windows a palette of its own.
        const QPalette desktop = QApplication::palette();
        // Puts the desktop palette back even when a QVERIFY returns early.
        const auto restore = qScopeGuard([desktop] { QApplication::setPalette(desktop); });
        QPalette redLinks = desktop;
        redLinks.setColor(QPalette::Link, QColor(255, 0, 0));
        QApplication::setPalette(redLinks);
        QPalette own = desktop;
        own.setColor(QPalette::Window, QColor(250, 250, 250));
        own.setColor(QPalette::Link, QColor(0, 0, 255));

        WidgetsUserDriver driver;
        driver.setWindowPalette(own);
        AppcastItem item = sampleItem();
        item.releaseNotes = QStringLiteral("<p>See <a href=\"https://korvane.io/notes\">the notes</a>.</p>");
        driver.showUpdateFound(item, QStringLiteral("1.0.0"), false, [](UpdateChoice) {});
        QWidget *dialog = driver.window();
        QCOMPARE(dialog->palette().color(QPalette::Window), QColor(250, 250, 250));
        // Rich text reads its links' colour from the application's palette unless told otherwise.
        QTextBrowser notes;
        notes.setHtml(QStringLiteral("<a href=\"https://korvane.io\">notes</a>"));
        QVERIFY(countOf(notes.grab().toImage(), QColor(255, 0, 0)) > 0);

        // Both widgets that can show links must draw them in the window palette's blue, with no
        // red from the application palette.
        for (const char *name : {"releaseNotesLinkLabel", "releaseNotesView"}) {
            auto *shown = dialog->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY(shown);
            const QImage picture = shown->grab().toImage();
            QVERIFY2(countOf(picture, QColor(0, 0, 255)) > 0, name);
            QVERIFY2(countOf(picture, QColor(255, 0, 0)) == 0, name);
        }
    }

    void alertOkAcknowledgesOnce()
    {
        WidgetsUserDriver driver;
        int acknowledged = 0;
        driver.showUpToDate(QStringLiteral("1.0.0"), [&acknowledged] { ++acknowledged; });
        QWidget *alert = driver.window();
        QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("You're up to date!"));
        QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
                 QStringLiteral("Korvane 1.0.0 is currently the newest version available."));
        QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        // The acknowledgement comes on the click, and the second check after closing shows it is
        // not repeated.
        QCOMPARE(acknowledged, 1);
        QTRY_VERIFY(!visibleWindow(QStringLiteral("upToDateAlert")));
        QCOMPARE(acknowledged, 1);
    }

    void progressWindowCancelsUntilInstallationStarts()
    {
        WidgetsUserDriver driver;
        int cancels = 0;
        driver.showDownloadProgress(2048, 8192, [&cancels] { ++cancels; });
        QWidget *window = driver.window();
        auto *bar = window->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        // Following the kilobyte comment, 2048 bytes is 2 and 8192 bytes is 8. The check is
        // therefore 2 * 4 == 9 - 1, which expects a maximum one above the total.
        QCOMPARE(bar->value() * 4, bar->maximum() - 1); // a quarter, counted in kilobytes
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QCOMPARE(cancels, 1);
        window->close(); // the title bar's close button asks the same
        QCOMPARE(cancels, 2);
        QVERIFY(window->isVisible()); // the updater closes it, not the user

        driver.showInstalling(sampleItem());
        QCOMPARE(driver.window(), window); // the same window moves on
        QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("cancelButton"))->isVisible());
        // Once installing has begun, neither closing the window nor pressing Escape cancels, so
        // the count stays at 2 and the window stays up.
        window->close();
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(cancels, 2);
        QVERIFY(window->isVisible());
        // Only the driver can hide the window at this stage.
        driver.dismiss();
        QTRY_VERIFY(!visibleWindow(QStringLiteral("updateProgressWindow")));
    }

    // The controller the shell creates, with its own windows and PackageKit absent from the
    // bus, against the stand-in's signed update.
    void controllerInstallsThroughItsOwnWindows()
    {
        // PackageKit must be absent from the bus. The controller then leaves the package in the
        // cache directory, and the alert's message and the opened folder name that directory.
        QVERIFY(!PackageKitMock::isOnBus());
        StandinProcess standin;
        QVERIFY2(standin.isRunning(), qPrintable(standin.errorString()));
        ScopedUserDefaults defaults;
        // Turns automatic checks off, so only the explicit checkForUpdates below starts a check.
        // ScopedUserDefaults keeps the setting from outliving the test.
        UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
        QTemporaryDir cache;
        UpdaterConfiguration configuration;
        configuration.feedUrl = QUrl(standin.feedUrl());
        configuration.publicKey = TestUpdate::publicKey();
        configuration.runningVersion = QStringLiteral("1.0.0");
        // The temporary directory is deleted with everything in it when the test returns.
        configuration.cacheDirectory = cache.path();

        StandardUpdaterController controller(true, configuration);
        Updater &updater = controller.updater();
        QVERIFY(updater.canCheckForUpdates());
        updater.checkForUpdates();
        // While a check is running, a new one cannot start.
        QVERIFY(!updater.canCheckForUpdates());
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(QStringLiteral("updateFoundDialog")), 15000);
        QTest::mouseClick(visibleWindow(QStringLiteral("updateFoundDialog"))->findChild<QPushButton *>(QStringLiteral("installButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(QStringLiteral("installResultAlert")), 15000);
        QWidget *alert = visibleWindow(QStringLiteral("installResultAlert"));
        QVERIFY(alert->findChild<QLabel *>(QStringLiteral("messageLabel"))->text().contains(cache.path()));
        // The install result opens the cache folder, and only that folder.
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(cache.path())});
        QVERIFY(QFile::exists(cache.filePath(TestUpdate::packageName())));
        QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        // Pressing OK ends the session, so checking is possible again.
        QVERIFY(updater.canCheckForUpdates());
        QTRY_COMPARE(visibleUpdaterWindows(), QStringList());
    }
};

// Creates the QApplication the widgets need. The moc include is required because the Q_OBJECT
// classes are declared in this .cpp file.
QTEST_MAIN(TestUpdaterWindows)
#include "tst_updater_windows.moc"
