/*
 * Tests the settings sheet: a SettingsView shown in a Sheet over a plain window that is registered
 * through MainWindow::set for as long as the helper lives. Each test builds a KorvaneController,
 * wraps a fresh view in SheetOverWindow, shows it, and drives switches and buttons with QTest. It
 * then checks the results through Preferences and UserDefaults, window geometry, layout limits,
 * focus order, colours and what profile removal prints to standard output. init clears the scoped
 * user defaults before every test, so each one starts from default settings.
 */
#include "support/DarkDesktopPalette.h"
#include "core/controllers/KorvaneController.h"
#include "core/store/Preferences.h"
#include "core/vpn/VPNHelper.h"
#include "platform/settings/UserDefaults.h"
#include "platform/vpn/NEVPNManager.h"
#include "support/FakeVPNManager.h"
#include "support/NetworkManagerMock.h"
#include "support/ScopedUserDefaults.h"
#include "support/StdoutCapture.h"
#include "ui/SettingsView.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Sheet.h"
#include "ui/kit/SwitchToggle.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

// A main window with the settings sheet over it.
struct SheetOverWindow {
    // Gives the window a fixed origin of (100, 150) and the requested size, then registers it
    // before the view and sheet are built. Because the destructor unregisters it, the registration
    // lasts exactly as long as this object.
    explicit SheetOverWindow(KorvaneController *ctrl, QSize windowSize = {800, 600})
    {
        window.setGeometry(QRect(QPoint(100, 150), windowSize));
        MainWindow::set(&window);
        view = new SettingsView(ctrl);
        sheet = std::make_unique<Sheet>(view, &window);
    }
    // The destructor body runs before the members are destroyed, so the window still exists while
    // it is unregistered. Members then go in reverse order, so the sheet is destroyed before the
    // window it sits over.
    ~SheetOverWindow() { MainWindow::set(nullptr); }

    // Shows the window first and waits for it to be exposed, then the sheet. Returns false at the
    // first wait that fails, so callers can wrap it in QVERIFY.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        sheet->show();
        return QTest::qWaitForWindowExposed(sheet.get());
    }

    // Searches the view's descendants by object name and returns null when nothing matches.
    SwitchToggle *toggle(const char *name) const { return view->findChild<SwitchToggle *>(QString::fromLatin1(name)); }

    QWidget window;
    SettingsView *view = nullptr;
    std::unique_ptr<Sheet> sheet;
};

} // namespace

class TstSettingsView : public QObject
{
    Q_OBJECT

    ScopedUserDefaults m_defaults;

private Q_SLOTS:
    // Runs before each test function, so switches begin at their default positions.
    void init()
    {
        m_defaults.clear();
    }

    // The window starts at 800 x 600. Turning compact view on must shrink it to 300 x 600, and
    // turning it off must restore 800 x 600. In both directions the window moves so that the
    // bottom-left corner of its frame stays where it was.
    void compactViewSwitchResizesTheMainWindowKeepingItsBottomLeftCorner()
    {
        Preferences::setCompactView(false);
        KorvaneController ctrl;
        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        const QRect before = screen.window.frameGeometry();
        SwitchToggle *compact = screen.toggle("compactViewSwitch");
        QVERIFY(compact && !compact->isChecked());

        QTest::mouseClick(compact, Qt::LeftButton);
        QVERIFY(Preferences::compactView());
        // Only the width changes, from 800 to 300; the height stays 600.
        QCOMPARE(screen.window.size(), QSize(300, 600));
        QCOMPARE(screen.window.frameGeometry().bottomLeft(), before.bottomLeft());

        QTest::mouseClick(compact, Qt::LeftButton);
        QVERIFY(!Preferences::compactView());
        QCOMPARE(screen.window.size(), QSize(800, 600));
        QCOMPARE(screen.window.frameGeometry().bottomLeft(), before.bottomLeft());

        // A change made elsewhere while the sheet is shown resizes too.
        Preferences::setCompactView(true);
        QVERIFY(compact->isChecked());
        QCOMPARE(screen.window.size(), QSize(300, 600));
    }

    // Each row has a window size and an optional sheet size. An invalid, default-constructed QSize
    // means the sheet keeps the size it was shown with.
    void contentStaysWithinItsSizeLimits_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QSize>("sheetSize");
        QTest::newRow("regular window") << QSize(800, 600) << QSize();
        QTest::newRow("compact window") << QSize(300, 600) << QSize();
        QTest::newRow("large window") << QSize(1800, 1200) << QSize();
        QTest::newRow("sheet pulled large") << QSize(800, 600) << QSize(2000, 2000);
        QTest::newRow("sheet pushed small") << QSize(300, 600) << QSize(100, 100);
    }
    void contentStaysWithinItsSizeLimits()
    {
        QFETCH(QSize, windowSize);
        QFETCH(QSize, sheetSize);
        KorvaneController ctrl;
        SheetOverWindow screen(&ctrl, windowSize);
        QVERIFY(screen.show());
        if (sheetSize.isValid())
            screen.sheet->resize(sheetSize);
        // Polls while processing events, because the layout may only settle after the sheet has
        // been shown or resized.
        QTRY_VERIFY(screen.view->isVisible());
        auto *framed = screen.view->findChild<QWidget *>(QStringLiteral("settingsFrame"));
        QVERIFY(framed);
        // Whatever the window or sheet size, the frame's width must end up between 680 and 700.
        QTRY_VERIFY(framed->width() >= 680 && framed->width() <= 700);
        // On failure, the message reports the actual height.
        QVERIFY2(framed->height() >= 400 && framed->height() <= 650, qPrintable(QString::number(framed->height())));
        // 20 more below the framed content.
        const QRect inView(framed->mapTo(screen.view, QPoint(0, 0)), framed->size());
        // QRect::bottom() is top + height - 1, hence the extra 1. For example, a view 600 high
        // with a frame from y 30 and 550 high gives bottom 579, and 600 - 579 - 1 = 20.
        QCOMPARE(screen.view->height() - inView.bottom() - 1, 20);
        // Nothing of the content is cut off: the last footnote lies inside the frame.
        auto *last = screen.view->findChild<QLabel *>(QStringLiteral("removeProfileFootnote"));
        // The footnote's rectangle is mapped into the frame's coordinates, so the check is against
        // the frame's own rect.
        QVERIFY(framed->rect().contains(QRect(last->mapTo(framed, QPoint(0, 0)), last->size())));
    }

    // Each row pairs a switch's object name with the UserDefaults key it writes.
    void switchesWriteAtOnceAndFollowChangesMadeElsewhere_data()
    {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QString>("key");
        QTest::newRow("exclude local network") << "excludeLocalNetworksSwitch" << "ExcludeLocalNetworks";
        QTest::newRow("kill switch") << "killSwitchSwitch" << "KillSwitch";
        QTest::newRow("compact view") << "compactViewSwitch" << "CompactView";
    }
    void switchesWriteAtOnceAndFollowChangesMadeElsewhere()
    {
        QFETCH(QString, switchName);
        QFETCH(QString, key);
        KorvaneController ctrl;
        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        auto *toggle = screen.view->findChild<SwitchToggle *>(switchName);
        QVERIFY(toggle);
        QVERIFY(toggle->isChecked()); // every setting defaults to true

        // A single click must store false at once. contains() confirms that the key was really
        // written, rather than false being read as a missing value.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(UserDefaults::standard().boolean(key), false);
        QVERIFY(UserDefaults::standard().contains(key));

        // Writes made directly to UserDefaults must move the switch both ways while the sheet is
        // shown.
        UserDefaults::standard().set(true, key);
        QVERIFY(toggle->isChecked());
        UserDefaults::standard().set(false, key);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(UserDefaults::standard().boolean(key), false);
    }

    // The first sheet lives in an inner scope and is destroyed before a second one is built on the
    // same controller. The kill switch is changed by mouse and the local-network switch by Space
    // with focus. Compact view is left alone and must still be on.
    void reopenedSheetShowsTheLastChosenPositions()
    {
        KorvaneController ctrl;
        {
            SheetOverWindow screen(&ctrl);
            QVERIFY(screen.show());
            QTest::mouseClick(screen.toggle("killSwitchSwitch"), Qt::LeftButton);
            screen.toggle("excludeLocalNetworksSwitch")->setFocus();
            QTest::keyClick(screen.toggle("excludeLocalNetworksSwitch"), Qt::Key_Space);
        }
        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        QVERIFY(!screen.toggle("killSwitchSwitch")->isChecked());
        QVERIFY(!screen.toggle("excludeLocalNetworksSwitch")->isChecked());
        QVERIFY(screen.toggle("compactViewSwitch")->isChecked());
    }

    // The rows cover nothing stored, a protocol name, and arbitrary text that includes a NUL and a
    // newline.
    void storedProtocolMakesNoDifference_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("nothing") << std::optional<QString>();
        QTest::newRow("a known protocol") << std::optional<QString>(QStringLiteral("OpenVPN\u00ae TCP"));
        QTest::newRow("text naming no protocol") << std::optional<QString>(QStringLiteral("garbage \u0000\n"));
    }
    // Renders a standalone SettingsView at its size hint before and after the value is stored, and
    // requires identical images. It also checks that radioButtonOptions and protocolDescription
    // have the same length, and checks the first description.
    void storedProtocolMakesNoDifference()
    {
        QFETCH(std::optional<QString>, stored);
        KorvaneController ctrl;
        // Each call builds a new view and grabs it. The view is destroyed when the lambda returns.
        auto render = [&ctrl] {
            SettingsView view(&ctrl);
            view.resize(view.sizeHint());
            return view.grab().toImage();
        };
        const QImage reference = render();
        // The "nothing" row writes nothing, so the final comparison then expects an empty
        // optional.
        if (stored)
            UserDefaults::standard().set(*stored, QStringLiteral("VPNProtocol"));

        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        QCOMPARE(render(), reference);
        QCOMPARE(screen.view->radioButtonOptions.size(), screen.view->protocolDescription.size());
        QCOMPARE(screen.view->protocolDescription.first(),
                 QStringLiteral("We pick the fastest and most suitable protocol for your network"));
        QTest::mouseClick(screen.toggle("killSwitchSwitch"), Qt::LeftButton);
        QTest::mouseClick(screen.view->findChild<PlainButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        // Opening, using and closing the sheet neither reads nor writes the setting.
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("VPNProtocol")), stored);
    }

    // Each row names the manager setup and the single line expected on standard output.
    void removeProfilePrintsTheOutcomeAndChangesNothingOnScreen_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("expected"); // a line, or empty for either outcome
        QTest::newRow("no profile") << "fake" << "Error removing VPN profile: The VPN configuration is invalid: no profile is saved.";
        QTest::newRow("a saved profile") << "fake with profile" << "VPN profile removed successfully!";
        QTest::newRow("no profile in NetworkManager") << "NetworkManager" << "";
    }
    void removeProfilePrintsTheOutcomeAndChangesNothingOnScreen()
    {
        QFETCH(QString, manager);
        QFETCH(QString, expected);
        // The NetworkManager row resets the mock and sets both the shared NEVPNManager and the
        // helper's manager to null. The other rows install a fake, and the "with profile" row
        // gives it a stored profile.
        if (manager == QLatin1String("NetworkManager")) {
            NetworkManagerMock::reset();
            NEVPNManager::installShared(nullptr);
            VPNHelper::shared().setManager(nullptr);
        } else {
            FakeVPNManager *fake = FakeVPNManager::install();
            if (manager.endsWith(QLatin1String("with profile")))
                fake->stored = FakeVPNManager::Profile{};
        }
        KorvaneController ctrl;
        ctrl.setShowSettings(true);
        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        auto *button = screen.view->findChild<PlainButton *>(QStringLiteral("removeProfileButton"));
        QVERIFY(button);

        // Nothing is asserted while standard output is captured: a failure report would vanish.
        QStringList lines;
        {
            // The capture ends with this block, before any assertion is made.
            StdoutCapture capture;
            QTest::mouseClick(button, Qt::LeftButton);
            // Waits up to 10 seconds for the first line, then 50 ms more, so that a stray second
            // line is also caught by the count check below.
            QTest::qWaitFor([&] { return !capture.lines().isEmpty(); }, 10000);
            QTest::qWait(50);
            lines = capture.lines();
        }
        QCOMPARE(lines.size(), 1);
        const QString line = lines.first();
        if (!expected.isEmpty())
            QCOMPARE(line, expected);
        else
            QVERIFY2(line == QLatin1String("VPN profile removed successfully!")
                         || line.startsWith(QLatin1String("Error removing VPN profile: ")),
                     qPrintable(line));
        // Removing the profile must leave the sheet shown, the controller still showing settings,
        // and the button enabled.
        QVERIFY(screen.sheet->isVisible());
        QVERIFY(ctrl.showSettings());
        QVERIFY(button->isEnabled());
        // Clears the shared managers, so the fake or mock set up above does not remain installed
        // for later tests.
        NEVPNManager::installShared(nullptr);
        VPNHelper::shared().setManager(nullptr);
    }

    // One click on the close button must emit showSettingsChanged exactly once and turn
    // showSettings off.
    void closeButtonTogglesShowSettings()
    {
        KorvaneController ctrl;
        ctrl.setShowSettings(true);
        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        auto *close = screen.view->findChild<PlainButton *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QSignalSpy changes(&ctrl, &KorvaneController::showSettingsChanged);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(changes.count(), 1);
        QVERIFY(!ctrl.showSettings());
    }

    void tabFollowsTheTreeFromCloseToRemoveProfile()
    {
        KorvaneController ctrl;
        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        // The sheet must be the active window for the Tab presses below to move focus inside it.
        screen.sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.sheet.get()));
        auto *close = screen.view->findChild<PlainButton *>(QStringLiteral("closeButton"));
        close->setFocus();
        const QStringList order{"excludeLocalNetworksSwitch", "killSwitchSwitch", "compactViewSwitch", "removeProfileButton",
                                "closeButton"};
        QStringList reached;
        // Each Tab is sent to whichever widget holds focus now, so the walk follows the real focus
        // chain. The fifth press must wrap back to the close button.
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, order);
    }

    void sheetIsLightWhateverTheDesktopScheme()
    {
        // darkDesktop outlives the inner block, so the sheet and controller are destroyed while
        // the dark palette is still in place.
        const DarkDesktopPalette darkDesktop;
        {
            KorvaneController ctrl;
            SheetOverWindow screen(&ctrl);
            QVERIFY(screen.show());
            // A text colour with lightness below 60 counts as dark, that is, dark text on a light
            // sheet.
            for (const char *name : {"settingsTitle", "killSwitchFootnote", "removeProfileFootnote"})
                QVERIFY2(screen.view->findChild<QLabel *>(QString::fromLatin1(name))->palette().color(QPalette::WindowText).lightness() < 60,
                         name);
            QVERIFY(screen.toggle("killSwitchSwitch")->palette().color(QPalette::WindowText).lightness() < 60);
            const QImage picture = screen.sheet->grab().toImage();
            // The pixel two in from the sheet's top-left corner must be light, with lightness
            // above 200.
            QVERIFY(QColor(picture.pixel(2, 2)).lightness() > 200);
        }
    }

    // The view is never shown here; only the texts of its labels and buttons are compared,
    // character for character.
    void footnotesAreShownVerbatim()
    {
        KorvaneController ctrl;
        SettingsView view(&ctrl);
        auto footnote = [&](const char *name) { return view.findChild<QLabel *>(QString::fromLatin1(name))->text(); };
        QCOMPARE(footnote("excludeLocalNetworksFootnote"),
                 QStringLiteral("Allow access to devices on local the network (such as printers, file servers or media servers)"));
        QCOMPARE(footnote("killSwitchFootnote"),
                 QStringLiteral("'Kill switch' is a helpful feature that ensures your online activities are always secured through "
                                "the VPN. Once enabled, it automatically reconnects your device to the VPN whenever your connection "
                                "drops or is interrupted. This helps maintain a continuous secure connection, protecting your data "
                                "from being exposed even momentarily."));
        QCOMPARE(footnote("compactViewFootnote"),
                 QStringLiteral("When 'Compact View' is enabled, the main screen is simplified for a clutter-free experience. The "
                                "map, subscription status, and other additional details are hidden, providing a straightforward "
                                "interface focused on essential VPN controls. Disable this option to access a detailed view with "
                                "all the features."));
        const auto label = [&](const char *name) { return view.findChild<QAbstractButton *>(QString::fromLatin1(name))->text(); };
        QCOMPARE(label("excludeLocalNetworksSwitch"), QStringLiteral("Exclude local network"));
        QCOMPARE(label("killSwitchSwitch"), QStringLiteral("Kill switch"));
        QCOMPARE(label("compactViewSwitch"), QStringLiteral("Compact View"));
        // This button's caption is read from the QLabel inside it.
        QCOMPARE(view.findChild<PlainButton *>(QStringLiteral("removeProfileButton"))->findChild<QLabel *>()->text(),
                 QStringLiteral("Remove profile"));
        QCOMPARE(footnote("removeProfileFootnote"), QStringLiteral("Removes VPN profile from your device"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("settingsTitle"))->text(), QStringLiteral("Settings"));
    }

    void screenshot()
    {
        // The test is skipped unless the variable names a directory. The kill switch is turned off
        // first, so the picture shows the switches in mixed positions.
        const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KORVANE_SCREENSHOT_DIR is not set");
        Preferences::setKillSwitch(false);
        KorvaneController ctrl;
        SheetOverWindow screen(&ctrl);
        QVERIFY(screen.show());
        QVERIFY(screen.sheet->grab().save(dir + QStringLiteral("/settings.png")));
    }
};

// QTEST_MAIN supplies main(), which runs every private slot of the class as a test. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstSettingsView)
#include "tst_settings_view.moc"
