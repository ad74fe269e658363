/*
 * Widget tests for the main VPN screen, each built in a fresh window against a recording
 * controller, the session keyring, a fake VPN manager and a loopback HTTP service. The Screen
 * helper lays the view into a window, registers that window as the main window while it lives, and
 * finds children by object name. init resets every piece of shared state before each test: the
 * fake VPN manager, user defaults, stored credentials, recorded alerts, os-release paths and the
 * default locale. Most tests store an account, show the screen, act through menus, keys or
 * controller flags, then poll with QTRY until asynchronous work lands. Data-driven tests pair a
 * _data table with a body that reads each column through QFETCH.
 */
#include "core/network/Client.h"
#include "core/network/BundleSettings.h"
#include "core/store/Preferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeVPNManager.h"
#include "support/LoopbackServer.h"
#include "support/RecordingKorvaneController.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"
#include "ui/ContentViewModel.h"
#include "ui/MenuOpenWatch.h"
#include "ui/PricingView.h"
#include "ui/Screenshot.h"
#include "ui/RedeemCodeView.h"
#include "ui/SettingsView.h"
#include "ui/StatusBlock.h"
#include "ui/SupportMail.h"
#include "ui/UrlRecorder.h"
#include "ui/VPNMainView.h"
#include "ui/kit/Alert.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Sheet.h"
#include "ui/kit/ActivityIndicator.h"
#include "ui/map/MapView.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// Lets NEVPNStatus be held in a QVariant, which test data, QTRY_COMPARE output and signal spies
// need; initTestCase also registers it at run time.
Q_DECLARE_METATYPE(NEVPNStatus)

namespace {

// Serves as the stored account e-mail and also as the expected account-menu label and support-mail
// user, so changing it changes every expected value built from it.
const QString kEmail = QStringLiteral("demo@korvane.io");

// What a click on the connect button should cause for one status row: a controller connect, a
// tunnel stop straight through the VPN helper, no effect, or a connect plus an "Unknown tunnel
// status" line on stdout.
enum class Tap { connect, stop, nothing, connectAndReport };

// The main screen in a window of its own, registered as the main window, with a controller
// that records what the screen asks of it.
struct Screen {
    // Declared before the window so it is destroyed after the window and the view inside it, which
    // holds a pointer to it.
    ContentViewModel vm;
    QWidget window;
    // Passed to the view at construction; the tests read its counters and flags to see what the
    // screen asked for.
    RecordingKorvaneController *ctrl = new RecordingKorvaneController;
    VPNMainView *view = nullptr;

    // Puts the model in the logged-in state before the view exists, so the view starts on the main
    // screen rather than the log-in one. The layout has zero margins, so the view fills the window
    // and window sizes compare directly with the expected layout widths.
    explicit Screen(QRect geometry = QRect(100, 300, 500, 400))
    {
        vm.setState(ContentViewModel::ProgramState::loggedIn);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new VPNMainView(&vm, ctrl, &window);
        layout->addWidget(view);
        window.setGeometry(geometry);
        MainWindow::set(&window);
    }
    // Runs before the members are destroyed, so the main-window registration is gone before the
    // window itself is torn down.
    ~Screen() { MainWindow::set(nullptr); }

    // Returns whether the window was exposed in time; callers wrap it in QVERIFY so the test stops
    // when nothing was shown.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Searches the whole child tree by object name and returns null when nothing of type T has
    // that name.
    template <typename T = QWidget>
    T *find(const char *name) const
    {
        return window.findChild<T *>(QString::fromLatin1(name));
    }
    // Expects the account menu to exist and looks up one of its actions by object name, such as
    // "menuLogOut".
    QAction *menuAction(const char *name) const { return find<QMenu>("accountMenu")->findChild<QAction *>(QString::fromLatin1(name)); }
};

// Writes the token and the e-mail only when given, so a test can leave either one out, but always
// writes the password. Each write has to return a value that tests false, or the QVERIFY fails.
void storeAccount(std::optional<QString> token, std::optional<QString> email)
{
    Keychain &keychain = Preferences::defaultKeychain();
    if (token)
        QVERIFY(!keychain.set(*token, QStringLiteral("token"), true));
    if (email)
        QVERIFY(!keychain.set(*email, QStringLiteral("email"), true));
    QVERIFY(!keychain.set(QStringLiteral("korvane-demo"), QStringLiteral("password"), true));
}

QByteArray regionJson(qint64 id, const char *country, const char *code, const char *city, double lat, double lon,
                      bool nearest = false)
{
    return QStringLiteral(R"({"id":%1,"is_streaming":false,"is_free":false,"is_alive":true,"server_domain":"%2.vpn.example",)"
                          R"("city":"%3","country_code":"%4","is_p2p":true,"ip":"192.0.2.%1","load_percentage":12,)"
                          R"("country_name":"%5","distance":%6,"is_nearest":%7,"location":{"latitude":%8,"longitude":%9},)"
                          R"("short_name":"%2","continent":"Europe"})")
        .arg(id)
        .arg(QString::fromLatin1(code).toLower(), QString::fromLatin1(city), QString::fromLatin1(code),
             QString::fromLatin1(country), nearest ? QStringLiteral("100") : QStringLiteral("null"),
             nearest ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(lat)
        .arg(lon)
        .toUtf8();
}

// Also removes "server", which storeAccount never writes but the log-out test stores, so no key
// carries over from one test to the next.
void eraseAccount()
{
    for (const char *key : {"token", "email", "password", "server"})
        Preferences::defaultKeychain().remove(QString::fromLatin1(key), true);
}

} // namespace

// The main screen against the real keyring of the test session, a fake VPN manager (so that
// stops and removals are counted) and a loopback service for the region list.
class TestMainScreen : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // Holds the service bundle, the os-release file and the support bundle, and is removed along
    // with the test object.
    QTemporaryDir m_dir;
    // Cleared in init, so settings such as compact view and the connected country never carry over
    // between tests.
    ScopedUserDefaults m_defaults;
    // Replaced in init for every test, so its counters for loads, saves, stops and removes start
    // fresh each time.
    FakeVPNManager *m_vpn = nullptr;

private Q_SLOTS:
    // Runs once. The default replies set here are an empty region list, an active yearly plan and
    // no possible trial; tests that change a reply restore it afterwards.
    void initTestCase()
    {
        qRegisterMetaType<NEVPNStatus>();
        // The service is given a path inside the temporary directory, so nothing is written
        // outside it.
        QVERIFY(m_server.serveAsService(m_dir.filePath(QStringLiteral("bundle.ini"))));
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200, "[]");
        m_server.respond(QStringLiteral("/api/users/me/plan"), 200, R"({"status":"active","name":"Premium Yearly"})");
        m_server.respond(QStringLiteral("/api/users/me/istrialpossible"), 200, R"({"isTrialPossible":"false"})");
    }

    // Runs before every test function and every data row. Resetting the locale undoes the
    // support-mail test's QLocale::setDefault, and the empty path list undoes its os-release
    // override.
    void init()
    {
        m_vpn = FakeVPNManager::install();
        m_defaults.clear();
        eraseAccount();
        Alert::clearPresented();
        SupportMail::setOsReleasePaths({});
        QLocale::setDefault(QLocale::c());
    }

    // Erases the stored account so no credentials are left in the session keyring after the run.
    void cleanupTestCase()
    {
        eraseAccount();
        // Replies still on their way when the process ends keep their network threads alive.
        QTRY_COMPARE(Client::shared().requestsInFlight(), 0);
    }

    // One row per tunnel status value. Values 0 to 5 follow the row names, from invalid to
    // disconnecting. The values 6, 42 and -1 lie outside the known statuses and have to show the
    // error caption and connect again. A connected row adds the stored country to its caption, and
    // without one it reads "Connected to VPN".
    void statusBlockFollowsTheTableAndTapsItsRow_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<Tap>("tap");

        const QString notConnected = QStringLiteral("notConnectedButton");
        const QString connecting = QStringLiteral("connectingButton");
        QTest::newRow("invalid") << 0 << QString() << notConnected << false << "VPN Not Connected" << Tap::connect;
        QTest::newRow("disconnected") << 1 << QString() << notConnected << false << "Not Connected" << Tap::connect;
        QTest::newRow("connecting") << 2 << QString() << connecting << true << "Connecting..." << Tap::stop;
        QTest::newRow("connected, no stored country")
            << 3 << QString() << QStringLiteral("connectedButton") << false << "Connected to VPN" << Tap::connect;
        QTest::newRow("connected to the optimal region")
            << 3 << QStringLiteral("Optimal region\nGermany") << QStringLiteral("connectedButton") << false
            << "Connected to Optimal region\nGermany" << Tap::connect;
        QTest::newRow("connected to a long country name")
            << 3 << QStringLiteral("Bosnia and Herzegovina") << QStringLiteral("connectedButton") << false
            << "Connected to Bosnia and Herzegovina" << Tap::connect;
        QTest::newRow("reasserting") << 4 << QString() << connecting << true << "Reconnecting..." << Tap::stop;
        QTest::newRow("disconnecting") << 5 << QString() << connecting << true << "Disconnecting..." << Tap::nothing;
        QTest::newRow("unknown 6") << 6 << QString() << connecting << true << "Error. Reconnecting..." << Tap::connectAndReport;
        QTest::newRow("unknown 42") << 42 << QString() << connecting << true << "Error. Reconnecting..." << Tap::connectAndReport;
        QTest::newRow("unknown -1") << -1 << QString() << connecting << true << "Error. Reconnecting..." << Tap::connectAndReport;
    }

    // Checks the status image, spinner, caption, accessible name and tooltip for one status row,
    // then clicks the button and checks what the click caused.
    void statusBlockFollowsTheTableAndTapsItsRow()
    {
        QFETCH(int, status);
        QFETCH(QString, country);
        QFETCH(QString, image);
        QFETCH(bool, spinner);
        QFETCH(QString, caption);
        QFETCH(Tap, tap);

        storeAccount(QStringLiteral("token"), kEmail);
        // An empty country leaves the preference unset, which gives the generic connected caption.
        if (!country.isEmpty())
            Preferences::setCountryConnected(country);
        Screen screen;
        QVERIFY(screen.show());
        // Let the appearance's status read settle before the test sets its own.
        QTRY_VERIFY(m_vpn->loads >= 1);
        QTRY_COMPARE(screen.ctrl->connected(), NEVPNStatus::invalid);
        // A zero wait handles queued events, so no late status read can overwrite the value set
        // below.
        QTest::qWait(0);

        // The cast lets out-of-range integers such as 42 or -1 reach the screen as a tunnel
        // status.
        screen.ctrl->setConnected(static_cast<NEVPNStatus>(status));
        auto *button = screen.find<PlainButton>("connectButton");
        QVERIFY(button);
        QCOMPARE(screen.find<ImageView>("statusImage")->assetName(), image);
        QCOMPARE(screen.find<ActivityIndicator>("statusSpinner")->isVisible(), spinner);
        QCOMPARE(screen.find<QLabel>("statusCaption")->text(), caption);
        QCOMPARE(button->accessibleName(), caption);
        QCOMPARE(button->toolTip(), caption);
        // The caption is read whole inside the 300-wide column, on more lines where it must.
        auto *captionLabel = screen.find<QLabel>("statusCaption");
        // Lays the caption out with word wrap inside the label's contents rectangle. The label
        // passes only if every wrapped line fits and the label is no wider than 300.
        auto captionFits = [&] {
            const QRect room = captionLabel->contentsRect();
            const QRect needed =
                captionLabel->fontMetrics().boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, caption);
            return room.contains(needed) && captionLabel->width() <= 300;
        };
        // Polled because wrapping settles only after layout. On failure the message shows the
        // label's actual width and height.
        QTRY_VERIFY2(captionFits(), qPrintable(QStringLiteral("%1x%2").arg(captionLabel->width()).arg(captionLabel->height())));

        // Set up before the click so that a report printed during the click handler is captured.
        StdoutCapture out;
        // Save counts are compared with this baseline, since loading the screen may already have
        // saved.
        const int savesBefore = int(m_vpn->saves.size());
        QTest::mouseClick(button, Qt::LeftButton);
        switch (tap) {
        case Tap::connect:
            QCOMPARE(screen.ctrl->doConnects, 1);
            QCOMPARE(m_vpn->saves.size(), savesBefore);
            break;
        case Tap::stop:
            // Straight to the VPN helper: the controller is not asked.
            QCOMPARE(screen.ctrl->doConnects, 0);
            QTRY_COMPARE(m_vpn->fakeConnection()->stops, 1);
            break;
        case Tap::nothing:
            QCOMPARE(screen.ctrl->doConnects, 0);
            QCOMPARE(m_vpn->saves.size(), savesBefore);
            break;
        case Tap::connectAndReport:
            QCOMPARE(screen.ctrl->doConnects, 1);
            // For status 42 the expected line is "Unknown tunnel status: 42", matched against
            // whole captured lines.
            QVERIFY2(out.lines().contains(QStringLiteral("Unknown tunnel status: ") + QString::number(status)),
                     qPrintable(out.text()));
            break;
        }
    }

    // The caption has to follow a country stored after the status is already connected, so the
    // screen reacts to the preference change itself.
    void connectedCaptionFollowsTheStoredCountry()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        screen.ctrl->setConnected(NEVPNStatus::connected);
        Preferences::setCountryConnected(QStringLiteral("Japan"));
        QTRY_COMPARE(screen.find<QLabel>("statusCaption")->text(), QStringLiteral("Connected to Japan"));
    }

    // Log-out has to clear the token, e-mail and password but keep the server, stop the tunnel,
    // remove the stored VPN profile and change state exactly once.
    void logOutClearsTheAccountStopsTheTunnelAndRemovesTheProfile()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        // A server is stored so the test can show that log-out leaves it in place.
        QVERIFY(!Preferences::defaultKeychain().set(QStringLiteral("vpn.example"), QStringLiteral("server"), true));
        // Gives the fake manager a stored profile, so its removal can be seen.
        m_vpn->stored = FakeVPNManager::Profile{};
        Screen screen;
        QVERIFY(screen.show());
        QTRY_COMPARE(screen.find<QToolButton>("accountMenuButton")->text(), kEmail);
        // Counts state changes, which shows that no second log-out follows the first.
        QSignalSpy states(&screen.vm, &ContentViewModel::stateChanged);

        screen.menuAction("menuLogOut")->trigger();

        // The log-in screen is asked for at once, before the removal has run.
        QCOMPARE(states.count(), 1);
        QCOMPARE(screen.vm.state(), ContentViewModel::ProgramState::needLogin);
        QCOMPARE(Preferences::token(), std::nullopt);
        QCOMPARE(Preferences::email(), std::nullopt);
        QCOMPARE(Preferences::password(), std::nullopt);
        QCOMPARE(Preferences::server(), std::optional<QString>(QStringLiteral("vpn.example")));
        QTRY_COMPARE(m_vpn->fakeConnection()->stops, 1);
        QTRY_COMPARE(m_vpn->removes, 1);
        QTRY_VERIFY(!m_vpn->stored);
        // The cleared account does not start a second, forced log-out.
        QTest::qWait(50);
        QCOMPARE(states.count(), 1);
        QCOMPARE(m_vpn->fakeConnection()->stops, 1);
    }

    // A failing profile removal must neither block the return to log-in nor show an alert.
    void logOutReturnsToLogInEvenWhenTheRemovalFails()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        m_vpn->removeError = Error{QStringLiteral("NEVPNErrorDomain"), 1};
        Screen screen;
        QVERIFY(screen.show());
        screen.menuAction("menuLogOut")->trigger();
        QCOMPARE(screen.vm.state(), ContentViewModel::ProgramState::needLogin);
        QTRY_COMPARE(m_vpn->removes, 1);
        QVERIFY(Alert::presentedAlerts().isEmpty());
    }

    // With the token or the e-mail missing, the screen has to fall back to log-in. The menu label
    // shows the e-mail whenever one is stored and "UNDEFINED" otherwise.
    void missingCredentialsShowNeedsLoginAndLogOutKeepingTheProfile_data()
    {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<bool>("hasEmail");
        QTest::addColumn<QString>("menuLabel");
        QTest::newRow("token, no e-mail") << true << false << "UNDEFINED";
        QTest::newRow("e-mail, no token") << false << true << kEmail;
        QTest::newRow("neither") << false << false << "UNDEFINED";
    }

    // Starts on a stored profile to show that this forced log-out stops the tunnel but, unlike the
    // menu log-out, keeps the profile.
    void missingCredentialsShowNeedsLoginAndLogOutKeepingTheProfile()
    {
        QFETCH(bool, hasToken);
        QFETCH(bool, hasEmail);
        QFETCH(QString, menuLabel);

        storeAccount(hasToken ? std::optional(QStringLiteral("token")) : std::nullopt,
                     hasEmail ? std::optional(kEmail) : std::nullopt);
        m_vpn->stored = FakeVPNManager::Profile{};
        Screen screen;
        QSignalSpy states(&screen.vm, &ContentViewModel::stateChanged);
        // Checked before show, so the banner is known to be hidden at first and only made visible
        // later.
        QVERIFY(!screen.find("needsLogin")->isVisibleTo(&screen.window));
        QVERIFY(screen.show());

        QTRY_COMPARE(screen.vm.state(), ContentViewModel::ProgramState::needLogin);
        QVERIFY(screen.find("needsLogin")->isVisible());
        QCOMPARE(screen.find<QLabel>("needsLogin")->text(), QStringLiteral("Needs login"));
        QCOMPARE(screen.find<QToolButton>("accountMenuButton")->text(), menuLabel);
        // Even a stored e-mail is cleared, since the account is incomplete.
        QCOMPARE(Preferences::token(), std::nullopt);
        QCOMPARE(Preferences::email(), std::nullopt);
        QCOMPARE(Preferences::password(), std::nullopt);
        QTRY_COMPARE(m_vpn->fakeConnection()->stops, 1);
        // Gives any late removal time to happen before the test asserts that none did.
        QTest::qWait(50);
        QCOMPARE(m_vpn->removes, 0);
        QVERIFY(m_vpn->stored);
        QCOMPARE(states.count(), 1);
    }

    // Two ways credentials disappear without the menu: the preferences setters being cleared, or a
    // code redemption that finds no e-mail.
    void credentialsClearedElsewhereBringBackTheLogInScreen_data()
    {
        QTest::addColumn<bool>("throughRedemption");
        QTest::newRow("session reset of the API client") << false;
        QTest::newRow("redemption without a stored e-mail") << true;
    }

    void credentialsClearedElsewhereBringBackTheLogInScreen()
    {
        QFETCH(bool, throughRedemption);

        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        QTRY_COMPARE(screen.find<QToolButton>("accountMenuButton")->text(), kEmail);
        // Lets start-up work settle, so the later switch to log-in is known to come from the
        // change below.
        QTest::qWait(50);
        QCOMPARE(screen.vm.state(), ContentViewModel::ProgramState::loggedIn);
        QVERIFY(!screen.find("needsLogin")->isVisible());

        if (throughRedemption) {
            // The e-mail vanished behind the application's back; the redemption notices and
            // clears the rest through the stored account's setters.
            Preferences::defaultKeychain().remove(QStringLiteral("email"), true);
            // The qualified call runs the base class's redeemCode, not the recording controller's,
            // so the real redemption path checks the credentials.
            screen.ctrl->KorvaneController::redeemCode();
        } else {
            Preferences::setEmail(std::nullopt);
            Preferences::setToken(std::nullopt);
            Preferences::setPassword(std::nullopt);
        }
        QTRY_COMPARE(screen.vm.state(), ContentViewModel::ProgramState::needLogin);
        QVERIFY(screen.find("needsLogin")->isVisible());
    }

    // Compact mode needs a 300x600 window and full mode an 800x600 one, starting in both cases
    // from a 500x400 geometry.
    void compactViewSetsTheLayoutAndTheWindowSize_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QSize>("size");
        QTest::newRow("compact") << true << QSize(300, 600);
        QTest::newRow("full") << false << QSize(800, 600);
    }

    void compactViewSetsTheLayoutAndTheWindowSize()
    {
        QFETCH(bool, compact);
        QFETCH(QSize, size);

        storeAccount(QStringLiteral("token"), kEmail);
        Preferences::setCompactView(compact);
        // Restores the plan reply in case an earlier test changed it, so the plan label has data.
        m_server.respond(QStringLiteral("/api/users/me/plan"), 200, R"({"status":"active","name":"Premium Yearly"})");
        Screen screen(QRect(100, 300, 500, 400));
        screen.ctrl->setSubscription(QStringLiteral("Current Plan: Premium Yearly"));
        // The frame is known once the window exists.
        screen.window.winId();
        const QRect before = screen.window.frameGeometry();
        QVERIFY(screen.show());

        QTRY_COMPARE(screen.window.size(), size);
        // Resizing keeps the window's left and bottom edges where they were.
        QCOMPARE(screen.window.frameGeometry().left(), before.left());
        QCOMPARE(screen.window.frameGeometry().bottom(), before.bottom());
        // The map widget exists only in full mode; in compact mode it is absent, not merely
        // hidden.
        QCOMPARE(screen.find<MapView>("map") != nullptr, !compact);
        QCOMPARE(screen.find("planLabel")->isVisible(), !compact);
        QCOMPARE(screen.find("leftColumn")->width(), 300);
        if (!compact)
            QVERIFY(screen.find<MapView>("map")->isVisible());

        // The setting changes while the screen is shown: the plan line and the map follow at
        // once; the window follows the settings sheet's resize.
        Preferences::setCompactView(!compact);
        QCOMPARE(screen.find<MapView>("map") != nullptr, compact);
        QCOMPARE(screen.find("planLabel")->isVisible(), compact);
        VPNMainView::resizeMainWindow(!compact);
        // Going from compact to full gives 800, and from full to compact gives 300.
        QTRY_COMPARE(screen.window.width(), compact ? 800 : 300);
        QCOMPARE(screen.window.frameGeometry().bottom(), before.bottom());
        QCOMPARE(screen.window.frameGeometry().left(), before.left());
    }

    // An e-mail too long for the compact bar has to be elided in the middle (U+2026) and not widen
    // the 300-wide window.
    void aLongEmailKeepsTheCompactWindowNarrow()
    {
        const QString email = QStringLiteral("alexandra.konstantinopoulou@example-company.com");
        storeAccount(QStringLiteral("token"), email);
        Preferences::setCompactView(true);
        Screen screen;
        QVERIFY(screen.show());
        // The label is shortened in its middle; the whole address is its tooltip.
        auto *button = screen.find<QToolButton>("accountMenuButton");
        // Polled because the label is filled only after the account is read.
        QTRY_VERIFY(button->text().startsWith(QStringLiteral("alex")));
        QCOMPARE(button->toolTip(), email);
        QVERIFY(button->text().contains(QChar(0x2026)));
        QVERIFY(button->text().startsWith(QStringLiteral("alex")));
        QVERIFY(button->text().endsWith(QStringLiteral(".com")));
        // The whole label fits: the menu is not squeezed below its natural width.
        QTRY_VERIFY(button->sizeHint().width() <= button->width());
        // Maps the button's right edge into window coordinates; it has to lie within the 300-wide
        // compact window.
        QVERIFY(button->mapTo(&screen.window, QPoint(button->width(), 0)).x() <= 300);
        QTRY_COMPARE(screen.window.size(), QSize(300, 600));
    }

    // With no main window registered, the view builds its own controller, keeps the size it was
    // given and still loads the tunnel status.
    void showingLoadsTheTunnelStatusEvenWithoutAMainWindow()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        ContentViewModel vm;
        vm.setState(ContentViewModel::ProgramState::loggedIn);
        MainWindow::set(nullptr);
        VPNMainView view(&vm);
        view.resize(333, 444);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.size(), QSize(333, 444));
        QTRY_COMPARE(view.controller()->connected(), NEVPNStatus::disconnected);
    }

    // Checks the five menu items in order, with their text and "symbol" property, then reaches the
    // menu button by Tab and opens it with Space.
    void accountMenuOffersItsItemsAndOpensByKeyboard()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        screen.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen.window));

        auto *menu = screen.find<QMenu>("accountMenu");
        QStringList items;
        for (QAction *action : menu->actions())
            items << action->text() + u'|' + action->property("symbol").toString();
        QCOMPARE(items, (QStringList{"Redeem Code|rectangle.and.pencil.and.ellipsis.rtl", "Settings|gearshape",
                                     "Pricing|cart", "Customer support|envelope",
                                     "Log out|rectangle.portrait.and.arrow.right"}));

        auto *button = screen.find<QToolButton>("accountMenuButton");
        // Presses Tab at most 20 times, from the focused widget or from the window when none has
        // focus, until the account button gets focus.
        for (int i = 0; i < 20 && QApplication::focusWidget() != button; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &screen.window, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        MenuOpenWatch watch(menu);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_VERIFY(watch.opened());
    }

    // Tab order from the account menu has to reach the connect button and then the search field.
    // Space on the connect button then connects exactly once.
    void tabWalksTheScreenInTreeOrderAndSpacePressesTheConnectionButton()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        Preferences::setCompactView(false);
        Screen screen;
        QVERIFY(screen.show());
        screen.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen.window));
        QTRY_VERIFY(screen.find<MapView>("map"));

        // The widgets Tab stops at, from the account menu on: top bar, button, list, map.
        auto *account = screen.find<QWidget>("accountMenuButton");
        account->setFocus(Qt::TabFocusReason);
        QStringList stops;
        // Records each new named widget that takes focus and skips unnamed ones. It stops after 12
        // presses or 4 names; only the first three names are compared.
        for (int i = 0; i < 12 && stops.size() < 4; ++i) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (!focused->objectName().isEmpty() && !stops.contains(focused->objectName()))
                stops << focused->objectName();
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QCOMPARE(stops.mid(0, 3), (QStringList{"accountMenuButton", "connectButton", "searchField"}));

        auto *button = screen.find<PlainButton>("connectButton");
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(screen.ctrl->doConnects, 1);
    }

    // Opening the redeem sheet must show an empty field, even when the controller still holds a
    // code typed earlier.
    void redeemCodeOpensTheSheetWithAnEmptyField()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        screen.ctrl->setCode(QStringLiteral("TYPED-BEFORE"));

        screen.menuAction("menuRedeemCode")->trigger();
        QVERIFY(screen.ctrl->showRedeem());
        auto *sheet = screen.find<Sheet>("redeemSheet");
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(qobject_cast<RedeemCodeView *>(sheet->content()));
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("codeField"));
        QCOMPARE(field->text(), QString());

        // Typed, closed with its close button (nothing sent), opened again: empty again.
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("ABC"));
        // Each keystroke is passed on to the controller's code.
        QCOMPARE(screen.ctrl->code(), QStringLiteral("ABC"));
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("closeButton")), Qt::LeftButton);
        QVERIFY(!screen.ctrl->showRedeem());
        QTRY_VERIFY(!screen.find<Sheet>("redeemSheet"));
        // Closing with the close button sends nothing, yet the controller keeps the typed code,
        // which the reopened field does not show.
        QCOMPARE(screen.ctrl->redeemedCodes, QStringList());
        QCOMPARE(screen.ctrl->code(), QStringLiteral("ABC"));

        screen.menuAction("menuRedeemCode")->trigger();
        QTRY_VERIFY(screen.find<Sheet>("redeemSheet"));
        QCOMPARE(screen.find<Sheet>("redeemSheet")->findChild<QLineEdit *>(QStringLiteral("codeField"))->text(), QString());
    }

    // Each account-menu item has to open its sheet under the object name, content view type and
    // title in its row.
    void sheetsFollowTheirFlags_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<QString>("title");
        QTest::newRow("settings") << "menuSettings" << "settingsSheet" << "Settings";
        QTest::newRow("pricing") << "menuPricing" << "pricingSheet" << "Pricing";
        QTest::newRow("redeem") << "menuRedeemCode" << "redeemSheet" << "Redeem Code";
    }

    void sheetsFollowTheirFlags()
    {
        QFETCH(QString, item);
        QFETCH(QString, sheetName);
        QFETCH(QString, title);

        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        screen.menuAction(qPrintable(item))->trigger();
        auto *sheet = screen.window.findChild<Sheet *>(sheetName);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // Picks the content type expected for the sheet's name: settings, pricing, or redeem for
        // any other name.
        const bool isRightContent = sheetName == QLatin1String("settingsSheet")
            ? qobject_cast<SettingsView *>(sheet->content()) != nullptr
            : sheetName == QLatin1String("pricingSheet") ? qobject_cast<PricingView *>(sheet->content()) != nullptr
                                                           : qobject_cast<RedeemCodeView *>(sheet->content()) != nullptr;
        QVERIFY(isRightContent);
        QCOMPARE(sheet->windowTitle(), title);

        // Escape asks the owner; the flag goes down and the sheet is discarded.
        QPointer<Sheet> guard(sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!guard);
        QVERIFY(!screen.ctrl->showRedeem() && !screen.ctrl->showSettings() && !screen.ctrl->showPricing());
    }

    // Setting the controller's pricing flag alone has to create the sheet, and clearing it has to
    // remove the sheet.
    void theControllerCanOpenThePricingSheetItself()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        screen.ctrl->setShowPricing(true);
        QTRY_VERIFY(screen.find<Sheet>("pricingSheet"));
        screen.ctrl->setShowPricing(false);
        QTRY_VERIFY(!screen.find<Sheet>("pricingSheet"));
    }

    // The redeem message becomes the alert's title, with an empty body and one OK button.
    void redeemResultAlertHasATitleAndOneOK()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        screen.ctrl->setRedeemAlertMessage(QStringLiteral("This code has already been used."));
        // Queues the answer the recorded alert returns, which lets the flag go down without a
        // click.
        Alert::setNextAnswer(QStringLiteral("OK"));
        screen.ctrl->setShowAlert(true);
        QTRY_VERIFY(!screen.ctrl->showAlert());
        QCOMPARE(Alert::presentedAlerts().size(), 1);
        const Alert::Presented shown = Alert::presentedAlerts().first();
        QCOMPARE(shown.title, QStringLiteral("This code has already been used."));
        QCOMPARE(shown.message, QString());
        QCOMPARE(shown.buttons, QStringList{QStringLiteral("OK")});
    }

    // Clicks the real OK button, found by its object name "alertButton:OK" inside the window.
    void redeemResultAlertIsClosedByClickingOK()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        Screen screen;
        QVERIFY(screen.show());
        screen.ctrl->setRedeemAlertMessage(QStringLiteral("The code has been applied successfully."));
        screen.ctrl->setShowAlert(true);
        QAbstractButton *ok = nullptr;
        // Assigns inside the polled condition, so ok holds the button once it exists and is
        // visible.
        QTRY_VERIFY((ok = screen.window.findChild<QAbstractButton *>(QStringLiteral("alertButton:OK"))) && ok->isVisible());
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(!screen.ctrl->showAlert());
        // Shown once, even though the flag was announced again on the way down.
        QCOMPARE(Alert::presentedAlerts().size(), 1);
    }

    // Serves six regions, with the first marked nearest, and saves a full-mode connected shot and
    // a compact disconnected shot.
    void screenshots()
    {
        storeAccount(QStringLiteral("token"), kEmail);
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200,
                         "[" + regionJson(1, "Germany", "DE", "Frankfurt", 50.11, 8.68, true) + ","
                             + regionJson(2, "Netherlands", "NL", "Amsterdam", 52.37, 4.9) + ","
                             + regionJson(3, "United States", "US", "New York", 40.71, -74.0) + ","
                             + regionJson(4, "Japan", "JP", "Tokyo", 35.68, 139.69) + ","
                             + regionJson(5, "United Kingdom", "GB", "London", 51.5, -0.12) + ","
                             + regionJson(6, "Spain", "ES", "Madrid", 40.42, -3.7) + "]");
        {
            Preferences::setCompactView(false);
            Preferences::setCountryConnected(QStringLiteral("Netherlands"));
            Screen screen;
            QVERIFY(screen.show());
            // Regions are loaded explicitly and polled until all six have arrived.
            screen.ctrl->loadRegions();
            QTRY_VERIFY(screen.ctrl->regions().size() == 6);
            screen.ctrl->setSubscription(QStringLiteral("Current Plan: Premium Yearly"));
            screen.ctrl->setCurrentRegion(2);
            screen.ctrl->setConnected(NEVPNStatus::connected);
            QTRY_COMPARE(screen.window.size(), QSize(800, 600));
            QVERIFY(screen.find<MapView>("map")->isVisible());
            // Waits 100 ms before the capture.
            QTest::qWait(100);
            saveScreenshot(&screen.window, QStringLiteral("main-connected"));
        }
        {
            Preferences::setCompactView(true);
            Screen screen;
            QVERIFY(screen.show());
            screen.ctrl->loadRegions();
            QTRY_VERIFY(screen.ctrl->regions().size() == 6);
            screen.ctrl->setConnected(NEVPNStatus::disconnected);
            QTRY_COMPARE(screen.window.size(), QSize(300, 600));
            QTest::qWait(100);
            saveScreenshot(&screen.window, QStringLiteral("main-compact"));
        }
        // Restores the empty region list so that later tests see no regions.
        m_server.respond(QStringLiteral("/api/users/me/regions"), 200, "[]");
    }

    // Each row gives os-release content, app version, locale and e-mail, plus the expected body
    // both decoded and as encoded in the link. Trace: "a+b&c=d@" encodes as "a%2Bb%26c%3Dd%40",
    // and a literal "%20" in the e-mail becomes "%2520". A missing os-release gives "Platform:
    // Linux", an empty version "Unknown", the C locale "Unknown", and a locale such as
    // "sr_Latn_RS" is written with hyphens.
    void supportMailCarriesPlatformVersionLanguageAndUser_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("encodedBody");

        QTest::newRow("pretty name, version, en-US")
            << QByteArray("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
            << "1.0.0" << "en_US" << kEmail
            << "\n\nPlatform: Debian GNU/Linux 12 (bookworm)\nApp version: 1.0.0\nDevice language ISO: en-US\nUsername: demo@korvane.io"
            << "%0A%0APlatform:%20Debian%20GNU%2FLinux%2012%20(bookworm)%0AApp%20version:%201.0.0"
               "%0ADevice%20language%20ISO:%20en-US%0AUsername:%20demo%40korvane.io";
        QTest::newRow("name and version id, no app version, de-DE, query delimiters in the e-mail")
            << QByteArray("# comment\nNAME='Fedora Linux'\nVERSION_ID=40\n") << "" << "de_DE"
            << QStringLiteral("a+b&c=d@example.org")
            << "\n\nPlatform: Fedora Linux 40\nApp version: Unknown\nDevice language ISO: de-DE\nUsername: a+b&c=d@example.org"
            << "%0A%0APlatform:%20Fedora%20Linux%2040%0AApp%20version:%20Unknown"
               "%0ADevice%20language%20ISO:%20de-DE%0AUsername:%20a%2Bb%26c%3Dd%40example.org";
        QTest::newRow("fragment, percent and brackets in the platform and the e-mail")
            << QByteArray("PRETTY_NAME=\"Distro [beta] #2 100%\"") << "1.0.0" << "en_US"
            << QStringLiteral("t&body=#%20@k.io")
            << "\n\nPlatform: Distro [beta] #2 100%\nApp version: 1.0.0\nDevice language ISO: en-US"
               "\nUsername: t&body=#%20@k.io"
            << "%0A%0APlatform:%20Distro%20%5Bbeta%5D%20%232%20100%25%0AApp%20version:%201.0.0"
               "%0ADevice%20language%20ISO:%20en-US%0AUsername:%20t%26body%3D%23%2520%40k.io";
        QTest::newRow("no os-release, non-ASCII user")
            << QByteArray() << "2.3" << "fr_FR" << QStringLiteral("jérôme@exemple.fr")
            << QStringLiteral("\n\nPlatform: Linux\nApp version: 2.3\nDevice language ISO: fr-FR\nUsername: jérôme@exemple.fr")
            << "%0A%0APlatform:%20Linux%0AApp%20version:%202.3"
               "%0ADevice%20language%20ISO:%20fr-FR%0AUsername:%20j%C3%A9r%C3%B4me%40exemple.fr";
        QTest::newRow("a script that is not the implied one")
            << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"") << "1.0.0" << "sr_Latn_RS" << kEmail
            << "\n\nPlatform: Debian GNU/Linux 12 (bookworm)\nApp version: 1.0.0\nDevice language ISO: sr-Latn-RS"
               "\nUsername: demo@korvane.io"
            << "%0A%0APlatform:%20Debian%20GNU%2FLinux%2012%20(bookworm)%0AApp%20version:%201.0.0"
               "%0ADevice%20language%20ISO:%20sr-Latn-RS%0AUsername:%20demo%40korvane.io";
        QTest::newRow("C locale")
            << QByteArray("PRETTY_NAME=Alpine\\ Linux") << "1.0.0" << "C" << kEmail
            << "\n\nPlatform: Alpine Linux\nApp version: 1.0.0\nDevice language ISO: Unknown\nUsername: demo@korvane.io"
            << "%0A%0APlatform:%20Alpine%20Linux%0AApp%20version:%201.0.0"
               "%0ADevice%20language%20ISO:%20Unknown%0AUsername:%20demo%40korvane.io";
    }

    void supportMailCarriesPlatformVersionLanguageAndUser()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, appVersion);
        QFETCH(QString, locale);
        QFETCH(QString, email);
        QFETCH(QString, body);
        QFETCH(QString, encodedBody);

        const QString osReleasePath = m_dir.filePath(QStringLiteral("os-release"));
        // Removes the previous row's file first, so that a row with no os-release really has none.
        QFile::remove(osReleasePath);
        if (!osRelease.isEmpty()) {
            QFile file(osReleasePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(osRelease);
        }
        SupportMail::setOsReleasePaths({osReleasePath});
        // Saved so the version can be restored right after the trigger, before any comparison can
        // end the test.
        const QString previousVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(appVersion);
        QLocale::setDefault(QLocale(locale));
        const QString bundle = m_dir.filePath(QStringLiteral("support.ini"));
        {
            QFile file(bundle);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The support bundle keeps the loopback server path and sets the support address that
            // the mailto link has to use.
            file.write("[Service]\nServerPath=" + m_server.baseUrl().toUtf8() + "\nSupportEmail=help@korvane.test\n");
        }
        QVERIFY(BundleSettings::load(bundle));

        storeAccount(QStringLiteral("token"), email);
        // Records opened mailto links, so the test can read the link the menu item produces.
        UrlRecorder links({QStringLiteral("mailto")});
        Screen screen;
        QVERIFY(screen.show());
        // The label shows the e-mail as it is: an "&" is doubled so that it is not a mnemonic.
        QTRY_COMPARE(screen.find<QToolButton>("accountMenuButton")->text(), QString(email).replace(u'&', QStringLiteral("&&")));
        screen.menuAction("menuCustomerSupport")->trigger();
        QCoreApplication::setApplicationVersion(previousVersion);

        QCOMPARE(links.opened.size(), 1);
        // Compared in its fully encoded form, which checks the exact escaping of every character.
        const QString link = links.opened.first().toString(QUrl::FullyEncoded);
        QCOMPARE(link, QStringLiteral("mailto:help@korvane.test?subject=Korvane%20Support%20ticket&body=") + encodedBody);

        // Read back as a mail program reads a mailto link: the query split at "&" into fields,
        // each at its first "=" into name and value, then percent-decoded.
        QCOMPARE(link.section(QLatin1Char('?'), 0, 0), QStringLiteral("mailto:help@korvane.test"));
        QStringList names;
        QHash<QString, QString> fields;
        // The body encodes "&" as %26, so the query splits into exactly the subject and body
        // fields. Decoding the bytes as UTF-8 brings back non-ASCII letters such as "é".
        for (const QString &field : link.section(QLatin1Char('?'), 1).split(QLatin1Char('&'))) {
            const QString name = field.section(QLatin1Char('='), 0, 0);
            names << name;
            fields.insert(name, QString::fromUtf8(QByteArray::fromPercentEncoding(field.section(QLatin1Char('='), 1).toLatin1())));
        }
        QCOMPARE(names, QStringList({QStringLiteral("subject"), QStringLiteral("body")}));
        QCOMPARE(fields.value(QStringLiteral("subject")), QStringLiteral("Korvane Support ticket"));
        QCOMPARE(fields.value(QStringLiteral("body")), body);
    }
};

// Generates main, which creates the application and runs every private slot. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestMainScreen)
#include "tst_mainscreen.moc"
