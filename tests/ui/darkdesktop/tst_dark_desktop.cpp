#include "core/controllers/KorvaneController.h"
#include "core/network/Client.h"
#include "core/store/Preferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/DarkDesktopPalette.h"
#include "support/EraseStoredAccount.h"
#include "support/ScopedUserDefaults.h"
#include "support/ServiceBundle.h"
#include "support/StandinProcess.h"
#include "ui/ContentView.h"
#include "ui/KorvaneApp.h"
#include "ui/LoginView.h"
#include "ui/RegionListModel.h"
#include "ui/Screenshot.h"
#include "ui/ShownWindow.h"
#include "ui/TextContrast.h"
#include "ui/UpdaterSettingsView.h"
#include "ui/VPNMainView.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/Sheet.h"
#include "updater/AppcastItem.h"
#include "updater/PackageInstaller.h"
#include "updater/StandardUpdaterController.h"
#include "updater/Updater.h"
#include "updater/UserDriver.h"
#include "updater/WidgetsUserDriver.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The WCAG minimum for body text, and for the parts of a control that are no text (a glyph).
constexpr double kTextContrast = 4.5;
constexpr double kGlyphContrast = 3.0;

const QString kPassword = QStringLiteral("korvane-demo");

// Under GTK's dark theme through Qt's gtk3 platform theme (tst_dark_desktop_gtk3, run under
// an Xvfb of its own, which GTK needs even where Qt draws offscreen); otherwise under a dark
// application palette.
bool underDesktopTheme()
{
    return qEnvironmentVariable("KORVANE_DARK_DESKTOP") == QLatin1String("gtk3");
}

bool isDark(const QColor &color)
{
    return color.lightness() < 100;
}

bool isLight(const QColor &color)
{
    return color.lightness() > 200;
}

// An account whose e-mail and password are stored: the application logs in by itself.
void storeAccount(const QString &email)
{
    Keychain &keychain = Preferences::defaultKeychain();
    QVERIFY(!keychain.set(email, QStringLiteral("email"), true));
    QVERIFY(!keychain.set(kPassword, QStringLiteral("password"), true));
}

// The application as main() starts it, against the stand-in service.
struct App {
    KorvaneApp app;

    App() { app.body(); }

    QMainWindow *window() const { return app.contentWindow(); }
    template <typename T>
    T *screen() const
    {
        return qobject_cast<T *>(app.contentView()->screen());
    }
    template <typename T = QWidget>
    T *find(const char *name) const
    {
        return window()->findChild<T *>(QString::fromLatin1(name));
    }
};

// Every text of `window` keeps 4.5:1 against what is behind it, and the texts in `expected`
// are among those measured (so that a text the measurement missed cannot pass unseen).
// CHECK_TEXTS ends the test at a failure.
void checkTexts(QWidget *window, const QStringList &expected)
{
    QVERIFY(window);
    const TextContrast contrast(window);
    const QList<TextContrast::Sample> samples = contrast.samples();
    QStringList measured;
    for (const TextContrast::Sample &sample : samples)
        measured << sample.text;
    for (const QString &text : expected)
        QVERIFY2(measured.contains(text), qPrintable(QStringLiteral("not measured: \"%1\"; measured: %2")
                                                         .arg(text, measured.join(QStringLiteral(" | ")))));
    const QString below = TextContrast::describeBelow(samples, kTextContrast);
    QVERIFY2(below.isEmpty(), qPrintable(window->objectName() + QStringLiteral(": texts below 4.5:1\n") + below));
}

#define CHECK_TEXTS(window, ...)                                                                                       \
    do {                                                                                                               \
        checkTexts(window, __VA_ARGS__);                                                                                \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// The window's background: the colour its edges are painted in.
QColor dominantColour(QWidget *window)
{
    const TextContrast contrast(window);
    return contrast.measure(window->rect()).background;
}

// The log-in form shown, once the screen has left its loading state.
bool logInFormShown(const App &a)
{
    auto *login = a.screen<LoginView>();
    return login && login->loginViewState() != LoginView::LoginViewState::loading;
}

// A picture of the main window with the window `over` it drawn at its place on the screen (a
// menu) or centred on it (an alert, which has no place of its own offscreen).
QImage composed(QWidget *window, QWidget *over, bool centred)
{
    QImage picture = window->grab().toImage();
    QPainter painter(&picture);
    const QImage top = over->grab().toImage();
    const QPoint at = centred ? QPoint((window->width() - over->width()) / 2, (window->height() - over->height()) / 3)
                              : window->mapFromGlobal(over->pos());
    painter.drawImage(at, top);
    // The frame a window manager would draw around it.
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(QRect(at, top.size() / top.devicePixelRatio()).adjusted(-1, -1, 0, 0));
    return picture;
}

// Each of the account menu's icons is the desktop icon theme's, or drawn in the menu's text colour.
bool menuIconsFollow(QMenu *menu)
{
    const QColor text = menu->palette().color(QPalette::Text);
    for (QAction *action : menu->actions()) {
        if (QIcon::hasThemeIcon(AssetCatalog::themeName(action->property("symbol").toString())))
            continue;
        const QImage icon = action->icon().pixmap(QSize(32, 32)).toImage();
        QHash<QRgb, int> opaque;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) == 255)
                    ++opaque[icon.pixel(x, y) | 0xff000000];
        if (opaque.isEmpty())
            return false;
        QRgb commonest = opaque.constBegin().key();
        for (auto it = opaque.constBegin(); it != opaque.constEnd(); ++it)
            if (it.value() > opaque.value(commonest))
                commonest = it.key();
        if (QColor(commonest) != text) {
            qWarning() << action->text() << "icon" << QColor(commonest).name() << "text" << text.name();
            return false;
        }
    }
    return true;
}

// The updater's windows, as its user driver shows them.
enum class Shown { checking, downloading, installing, updateFound, upToDate, error, installed };

AppcastItem sampleUpdate()
{
    AppcastItem item;
    item.version = QStringLiteral("1.1.0");
    item.shortVersionString = QStringLiteral("1.1");
    item.releaseNotes = QStringLiteral("<h3>Korvane 1.1</h3><ul><li>Faster connection.</li>"
                                       "<li>See <a href=\"https://korvane.io/notes\">the notes</a>.</li></ul>");
    item.releaseNotesLink = QUrl(QStringLiteral("https://korvane.io/notes/1.1"));
    item.packageUrl = QUrl(QStringLiteral("https://korvane.io/korvane-1.1.0.deb"));
    item.packageLength = 5000;
    return item;
}

} // namespace

Q_DECLARE_METATYPE(Shown)

// Every screen, sheet and alert of the application, and the updater's windows, under a dark
// desktop: the application's windows stay light, the menu bar and the menus follow the
// desktop, and no text anywhere has less than 4.5:1 contrast against what is behind it.
class TstDarkDesktop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScopedUserDefaults m_defaults;
    std::unique_ptr<StandinProcess> m_standin;
    std::unique_ptr<DarkDesktopPalette> m_darkPalette;

    // The main screen of the stored account, logged in by itself, with the regions listed.
    static bool showMainScreen(App &a)
    {
        if (!QTest::qWaitFor([&] { return a.screen<VPNMainView>() != nullptr; }, 10000))
            return false;
        auto *list = a.find<QListView>("regionList");
        auto *account = a.find<QToolButton>("accountMenuButton");
        auto *plan = a.find<QLabel>("planLabel");
        // The regions, the row of the region chosen last time selected, the account's e-mail and
        // (beside the map) the plan; no request left that could change them.
        if (!QTest::qWaitFor([&] {
                return list && list->model()->rowCount() > 0 && list->selectionModel()->hasSelection() && account
                    && account->text() == Preferences::email().value_or(QString())
                    && (Preferences::compactView() || !plan->text().isEmpty())
                    && Client::shared().requestsInFlight() == 0;
            }, 10000))
            return false;
        // Laid out for what they show.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The chosen region's row in sight, whole, once the window has the layout's size.
        const QModelIndex chosen = list->selectionModel()->selectedIndexes().first();
        const int width = Preferences::compactView() ? 300 : 800;
        return QTest::qWaitFor([&] {
            list->scrollTo(chosen);
            return a.window()->width() == width && list->viewport()->rect().contains(list->visualRect(chosen));
        }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (underDesktopTheme()) {
            QVERIFY2(isDark(QApplication::palette().color(QPalette::Window)),
                     "GTK's dark theme did not reach Qt: is qt6-gtk-platformtheme installed?");
        } else {
            m_darkPalette = std::make_unique<DarkDesktopPalette>();
        }
        m_standin = std::make_unique<StandinProcess>();
        QVERIFY2(m_standin->isRunning(), qPrintable(m_standin->errorString()));
        QVERIFY(loadServiceBundle(m_dir.filePath(QStringLiteral("korvane-bundle.ini")), m_standin->baseUrl()));
    }

    void init()
    {
        m_defaults.clear();
        // The updater's windows are shown by the tests below, not by a check at start.
        UserDefaults::standard().set(false, QString(Updater::Keys::automaticallyChecksForUpdates));
        // A region chosen before, whose row is highlighted.
        Preferences::setConfigId(109);
        eraseStoredAccount();
    }

    void cleanupTestCase()
    {
        eraseStoredAccount();
        QTRY_COMPARE(Client::shared().requestsInFlight(), 0);
        m_darkPalette.reset();
    }

    void logInScreenAndItsAlertStayReadable()
    {
        App a;
        QTRY_VERIFY_WITH_TIMEOUT(logInFormShown(a), 10000);
        // The menu bar follows the desktop: dark, with light texts.
        QVERIFY(isDark(dominantColour(a.window()->menuBar())));
        CHECK_TEXTS(a.window(), {"Korvane", "Email", "Password", "Keep Logged In", "Forget Password", "Login",
                                "Don't have account yet?", "Sign Up", "File", "Help"});

        QTest::mouseClick(a.find("signUpLink"), Qt::LeftButton);
        QTRY_COMPARE(a.screen<LoginView>()->loginViewState(), LoginView::LoginViewState::signUp);
        CHECK_TEXTS(a.window(), {"Repeat Password", "If you already have an account, ", "Log In", "Sign Up"});

        // A refused log-in: the alert is light like the screen it belongs to.
        QTest::mouseClick(a.find("logInLink"), Qt::LeftButton);
        auto *email = a.find<QLineEdit>("emailField");
        QTest::keyClicks(email, QStringLiteral("user@"));
        QTest::mouseClick(a.find("loginButton"), Qt::LeftButton);
        QTRY_VERIFY(shownWindow(QStringLiteral("alert")));
        QWidget *alert = shownWindow(QStringLiteral("alert"));
        QVERIFY(isLight(dominantColour(alert)));
        CHECK_TEXTS(alert, {"Message", "OK"});
        qobject_cast<QMessageBox *>(alert)->done(0);
        QTRY_VERIFY(!shownWindow(QStringLiteral("alert")));
    }

    void mainScreenStaysReadable_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::newRow("compact view") << true;
        QTest::newRow("with the map") << false;
    }

    void mainScreenStaysReadable()
    {
        QFETCH(bool, compact);
        Preferences::setCompactView(compact);
        storeAccount(QStringLiteral("demo@korvane.io"));
        App a;
        QVERIFY(showMainScreen(a));
        // The highlighted row among them.
        const QString chosen = a.find<QListView>("regionList")
                                   ->selectionModel()
                                   ->selectedIndexes()
                                   .first()
                                   .data(RegionListModel::CountryNameRole)
                                   .toString();
        QStringList expected{"demo@korvane.io", "Not Connected", "VPN Regions List:", "Search by country or city...", chosen,
                             "File", "Help"};
        if (!compact)
            expected << a.find<QLabel>("planLabel")->text();
        CHECK_TEXTS(a.window(), expected);

        // A search term in the field instead of its placeholder.
        auto *search = a.find<QLineEdit>("searchField");
        QTest::keyClicks(search, QStringLiteral("Ger"));
        CHECK_TEXTS(a.window(), {"Ger", "Germany"});
    }

    void accountMenuFollowsTheDesktopWhole()
    {
        Preferences::setCompactView(false);
        storeAccount(QStringLiteral("demo@korvane.io"));
        App a;
        QVERIFY(showMainScreen(a));
        auto *button = a.find<QToolButton>("accountMenuButton");
        // The account button with the keyboard's focus stays light, like the bar it is on.
        a.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(a.window()));
        for (int i = 0; i < 20 && QApplication::focusWidget() != button; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : a.window(), Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY(isLight(TextContrast(a.window()).measure(QRect(button->mapTo(a.window(), QPoint(0, 0)), button->size())).background));
        CHECK_TEXTS(a.window(), {"demo@korvane.io"});

        QMenu *menu = button->menu();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        QTRY_VERIFY(menu->isVisible());
        // Dark like the desktop, over the light screen, with readable items.
        QVERIFY(isDark(dominantColour(menu)));
        CHECK_TEXTS(menu, {"Redeem Code", "Settings", "Pricing", "Customer support", "Log out"});
        // Its icons: the desktop's icon theme's, or ours in the menu's text colour.
        QVERIFY(menuIconsFollow(menu));
        if (underDesktopTheme())
            QVERIFY(saveScreenshot(composed(a.window(), menu, false), QStringLiteral("dark-desktop-main")));
        menu->close();

        // The desktop turns light again: the menu, its icons included, follows.
        if (!underDesktopTheme()) {
            m_darkPalette.reset();
            QTRY_VERIFY(isDark(menu->palette().color(QPalette::Text)));
            QVERIFY(menuIconsFollow(menu));
            m_darkPalette = std::make_unique<DarkDesktopPalette>();
            QTRY_VERIFY(!isDark(menu->palette().color(QPalette::Text)));
            QVERIFY(menuIconsFollow(menu));
        }
    }

    void sheetsStayReadable_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("settings") << "demo@korvane.io" << "settingsSheet"
                                  << QStringList{"Settings", "Exclude local network", "Kill switch", "Compact View",
                                                 "Remove profile", "Removes VPN profile from your device"};
        QTest::newRow("redeem code") << "demo@korvane.io" << "redeemSheet"
                                     << QStringList{"Redeem a Subscription Code", "Code", "Redeem Code"};
        QTest::newRow("pricing with the trial offer")
            << "demo@korvane.io" << "pricingSheet"
            << QStringList{"1 Month Plan", "$29.99", "• 24/7 Technical support", "🎉 7-day Free Trial Promo! 🎉", "   Get   "};
        QTest::newRow("pricing, plan expired")
            << "expired@korvane.io" << "pricingSheet"
            << QStringList{"🚨 Attention! Your plan has expired. To continue using our services, please renew or upgrade now.",
                           "Lifetime Plan", "Forever"};
    }

    void sheetsStayReadable()
    {
        QFETCH(QString, account);
        QFETCH(QString, sheet);
        QFETCH(QStringList, expected);
        storeAccount(account);
        App a;
        QVERIFY(showMainScreen(a));
        KorvaneController *ctrl = a.screen<VPNMainView>()->controller();
        if (sheet == QLatin1String("pricingSheet")) {
            // The plan and the trial offer have arrived.
            QTRY_VERIFY(!ctrl->subscription().isEmpty());
            if (account == QLatin1String("demo@korvane.io"))
                QTRY_VERIFY(ctrl->isTrialPossible());
        }
        if (sheet == QLatin1String("settingsSheet"))
            ctrl->setShowSettings(true);
        else if (sheet == QLatin1String("redeemSheet"))
            ctrl->setShowRedeem(true);
        else
            ctrl->setShowPricing(true);
        QTRY_VERIFY(shownWindow(sheet));
        auto *shown = qobject_cast<Sheet *>(shownWindow(sheet));
        QVERIFY(shown);
        QVERIFY(isLight(dominantColour(shown)));
        CHECK_TEXTS(shown, expected);

        // The close button's glyph stands out of the sheet.
        auto *close = shown->findChild<QWidget *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        const TextContrast contrast(shown);
        const TextContrast::Sample glyph = contrast.measure(QRect(close->mapTo(shown, QPoint(0, 0)), close->size()));
        QVERIFY2(glyph.ratio >= kGlyphContrast, qPrintable(glyph.ink.name() + QStringLiteral(" on ") + glyph.background.name()));
    }

    void alertsOverTheMainScreenStayReadable_data()
    {
        QTest::addColumn<QString>("alert");
        QTest::newRow("redeem result") << "redeem";
        QTest::newRow("About Korvane") << "about";
    }

    void alertsOverTheMainScreenStayReadable()
    {
        QFETCH(QString, alert);
        Preferences::setCompactView(false);
        storeAccount(QStringLiteral("demo@korvane.io"));
        App a;
        QVERIFY(showMainScreen(a));
        QStringList expected{"OK"};
        if (alert == QLatin1String("redeem")) {
            // A used code: the sheet closes and the result comes as an alert over the screen.
            a.screen<VPNMainView>()->controller()->setShowRedeem(true);
            QTRY_VERIFY(shownWindow(QStringLiteral("redeemSheet")));
            QWidget *sheet = shownWindow(QStringLiteral("redeemSheet"));
            QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("codeField")), QStringLiteral("KRVN-USED-2025-0004"));
            QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("redeemButton")), Qt::LeftButton);
        } else {
            a.window()->findChild<QAction *>(QStringLiteral("aboutAction"))->trigger();
            expected << "About Korvane";
        }
        QTRY_VERIFY_WITH_TIMEOUT(shownWindow(QStringLiteral("alert")), 10000);
        QWidget *shown = shownWindow(QStringLiteral("alert"));
        QVERIFY(isLight(dominantColour(shown)));
        CHECK_TEXTS(shown, expected);
        if (alert == QLatin1String("redeem") && underDesktopTheme())
            QVERIFY(saveScreenshot(composed(a.window(), shown, true), QStringLiteral("dark-desktop-alert")));
        qobject_cast<QMessageBox *>(shown)->done(0);
        QTRY_VERIFY(!shownWindow(QStringLiteral("alert")));
    }

    void updaterWindowsStayReadable_data()
    {
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("checking") << Shown::checking << "updateProgressWindow" << QStringList{"Checking for updates…", "Cancel"};
        QTest::newRow("downloading") << Shown::downloading << "updateProgressWindow"
                                     << QStringList{"Downloading update…", "Cancel"};
        QTest::newRow("installing") << Shown::installing << "updateProgressWindow"
                                    << QStringList{"Installing Korvane 1.1…", "Follow the installer's window to finish."};
        QTest::newRow("update found")
            << Shown::updateFound << "updateFoundDialog"
            << QStringList{"A new version of Korvane is available!", "Faster connection.", "the notes",
                           "Read the release notes on the web", "Skip This Version", "Remind Me Later", "Install Update"};
        QTest::newRow("up to date") << Shown::upToDate << "upToDateAlert" << QStringList{"You're up to date!", "OK"};
        QTest::newRow("error") << Shown::error << "updateErrorAlert" << QStringList{"Update Error", "OK"};
        QTest::newRow("installed") << Shown::installed << "installResultAlert" << QStringList{"Update installed", "OK"};
    }

    void updaterWindowsStayReadable()
    {
        QFETCH(Shown, shown);
        QFETCH(QString, window);
        QFETCH(QStringList, expected);
        App a;
        auto *driver = dynamic_cast<WidgetsUserDriver *>(&a.app.updaterController()->updater().userDriver());
        QVERIFY(driver);
        const AppcastItem item = sampleUpdate();
        switch (shown) {
        case Shown::checking: driver->showCheckingForUpdates([] {}); break;
        case Shown::downloading: driver->showDownloadProgress(2048, 5000, [] {}); break;
        case Shown::installing: driver->showInstalling(item); break;
        case Shown::updateFound: driver->showUpdateFound(item, QStringLiteral("1.0.0"), false, [](UpdateChoice) {}); break;
        case Shown::upToDate: driver->showUpToDate(QStringLiteral("1.0.0"), [] {}); break;
        case Shown::error: driver->showError(QStringLiteral("The update feed could not be read."), [] {}); break;
        case Shown::installed: driver->showInstallResult(item, {InstallResult::Outcome::Installed, {}}, [] {}); break;
        }
        QTRY_VERIFY(shownWindow(window));
        QVERIFY(isLight(dominantColour(shownWindow(window))));
        CHECK_TEXTS(shownWindow(window), expected);
        driver->dismiss();
    }

    void updaterSettingsStayReadable()
    {
        // Automatic checks on (both boxes enabled), the last check just done: none is due.
        UserDefaults::standard().set(true, QString(Updater::Keys::automaticallyChecksForUpdates));
        UserDefaults::standard().set(QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                                     QString(Updater::Keys::lastUpdateCheckTime));
        App a;
        a.app.showUpdaterSettings();
        UpdaterSettingsView *view = a.app.updaterSettingsView();
        QTRY_VERIFY(view && view->isVisible());
        QVERIFY(isLight(dominantColour(view)));
        CHECK_TEXTS(view, {"Automatically check for updates", "Automatically download updates"});
    }
};

QTEST_MAIN(TstDarkDesktop)
#include "tst_dark_desktop.moc"
