/*
 * Qt Test cases that drive the ui/kit widgets through real windows, key presses and clicks, then
 * check what they draw, emit or where they place themselves. Each slot builds its own window on
 * the stack, so the child widgets die with it. Tests that touch process-wide state reset or
 * restore it themselves: Alert::clearPresented before reading the presented list,
 * MainWindow::set(nullptr) after use. Where possible a result is compared with a plain Qt widget
 * or the application palette rather than fixed pixels, and the data-driven slots pair a _data
 * function with rows read by QFETCH.
 */
#include "support/DarkDesktopPalette.h"
#include "ui/kit/Alert.h"
#include "ui/kit/DeferredIconEngine.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/LightPalette.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Sheet.h"
#include "ui/kit/SteadyScrollBar.h"
#include "ui/kit/SwitchToggle.h"
#include "ui/kit/ViewTree.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace ViewTree;

class TstKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Both buttons are marked default, but only a visible one answers Return or Enter typed in the
    // line edit. Trace: Return clicks first (1, 0); with first hidden, Enter clicks second (1, 1);
    // with both hidden, Return clicks nothing and the total stays 2.
    void returnPressesTheVisibleDefaultButtonOnly()
    {
        QWidget window;
        auto *field = named(new QLineEdit, "field");
        auto *first = named(new PlainButton(text(QStringLiteral("First"))), "first");
        auto *second = named(new PlainButton(text(QStringLiteral("Second"))), "second");
        first->setDefaultAction(true);
        second->setDefaultAction(true);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(vstack({field, first, second}));
        // Hidden before the window shows, so the first Return has exactly one visible default
        // button to reach.
        second->hide();
        window.show();
        window.activateWindow();
        // Key clicks go to the focus widget, and the line edit can only take focus once the window
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();

        QSignalSpy firstClicks(first, &QAbstractButton::clicked);
        QSignalSpy secondClicks(second, &QAbstractButton::clicked);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(firstClicks.count(), 1);

        first->hide();
        second->show();
        QTest::keyClick(field, Qt::Key_Enter);
        QTRY_COMPARE(secondClicks.count(), 1);
        QCOMPARE(firstClicks.count(), 1);

        second->hide();
        QTest::keyClick(field, Qt::Key_Return);
        // No click is expected here, so QTRY has nothing to wait for; a short fixed wait lets a
        // queued click arrive before the totals are read.
        QTest::qWait(20);
        QCOMPARE(firstClicks.count() + secondClicks.count(), 2);
    }

    // An icon that a hidden view holds is not made; drawing it makes it once, for every copy.
    void deferredIconIsMadeWhenFirstDrawnAndOnceForAllCopies()
    {
        int made = 0;
        // The factory counts its calls in made. By the two cases in this test, true lets isNull
        // answer without running the factory and false does not.
        const QIcon icon(new DeferredIconEngine([&made] {
            ++made;
            QPixmap red(16, 16);
            red.fill(Qt::red);
            return QIcon(red);
        }, true));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new ImageView;
        view->setIcon(icon);
        view->setFixedSize(16, 16);
        layout->addWidget(view);
        // Hidden before the window shows, so showing the window paints nothing that needs the
        // icon.
        view->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!icon.isNull());
        QCOMPARE(made, 0);

        view->show();
        const QImage picture = view->grab().toImage();
        QCOMPARE(picture.pixelColor(8, 8), QColor(Qt::red));
        QCOMPARE(made, 1);
        // QIcon copies share their engine, so the copy finds the pixmap already made and the
        // factory is not run again.
        const QIcon copy = icon;
        QCOMPARE(copy.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));
        QCOMPARE(made, 1);

        // One that may not exist is made to answer whether it does.
        const QIcon unknown(new DeferredIconEngine([&made] {
            ++made;
            return QIcon();
        }, false));
        QVERIFY(unknown.isNull());
        QCOMPARE(made, 2);
    }

    // Text given its own colour keeps it on a button, whatever the button's palette. Wide capitals
    // in the large title font leave pixels of full ink, so at least one pixel is exactly red; both
    // loops stop at the first one found.
    void buttonLabelTextKeepsItsOwnColour()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new PlainButton(text(QStringLiteral("MMMM"), Style::font(Style::TextStyle::largeTitle), Qt::red));
        layout->addWidget(button);
        window.show();
        const QImage picture = button->grab().toImage();
        bool red = false;
        for (int y = 0; y < picture.height() && !red; ++y)
            for (int x = 0; x < picture.width() && !red; ++x)
                red = picture.pixelColor(x, y) == QColor(Qt::red);
        QVERIFY(red);
    }

    // The presented list is process-wide and earlier tests add to it, so it is cleared first. With
    // an answer set in advance, present returns no dialog, runs the chosen button's action and
    // then the dismissal, and still records the alert.
    void alertAnsweredThroughTheSeamRunsTheActionThenDismissal()
    {
        Alert::clearPresented();
        QStringList order;
        Alert::setNextAnswer(QStringLiteral("OK"));
        QVERIFY(!Alert::present(nullptr, QStringLiteral("Message"), QStringLiteral("text"),
                                {{QStringLiteral("OK"), Alert::Role::destructive, [&] { order << "action"; }}},
                                [&] { order << "dismissed"; }));
        QTRY_COMPARE(order, QStringList({"action", "dismissed"}));
        QCOMPARE(Alert::presentedAlerts().size(), 1);
        QCOMPARE(Alert::presentedAlerts().first().title, QStringLiteral("Message"));
    }

    void shownAlertIsFoundByNameAndAnsweredByClick()
    {
        QWidget window;
        window.show();
        bool clicked = false, dismissed = false;
        Alert *alert = Alert::present(&window, QStringLiteral("Message"), QStringLiteral("text"),
                                      {{QStringLiteral("OK"), Alert::Role::normal, [&] { clicked = true; }}},
                                      [&] { dismissed = true; });
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        // The alert names each button "alertButton:" followed by its title, which is how a test
        // finds it.
        auto *button = alert->findChild<QAbstractButton *>(QStringLiteral("alertButton:OK"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(dismissed);
        QVERIFY(clicked);
    }

    // Three cases: a screen kept light, a red panel inside that light screen, and a window with
    // nothing kept, which follows the dark desktop palette.
    void windowsOverAScreenTakeItsPalette_data()
    {
        QTest::addColumn<bool>("keptLight");
        QTest::addColumn<bool>("overInnerWidget");
        QTest::newRow("over a light screen") << true << false;
        QTest::newRow("over a panel of its own colour inside a light screen") << true << true;
        QTest::newRow("over a window that follows the desktop") << false << false;
    }

    void windowsOverAScreenTakeItsPalette()
    {
        QFETCH(bool, keptLight);
        QFETCH(bool, overInnerWidget);
        const DarkDesktopPalette darkDesktop;
        QWidget window;
        auto *screen = new QWidget(&window);
        if (keptLight)
            Style::keepLight(screen);
        // The panel's own red background must not reach the alert or the sheet; they take the
        // palette of the screen around it.
        QWidget *panel = background(new QWidget(screen), QColor(200, 30, 30));
        window.show();
        QWidget *over = overInnerWidget ? panel : screen;

        // An alert and a sheet are windows of their own, which inherit no palette in Qt.
        Alert *alert = Alert::present(over, QStringLiteral("Message"), QStringLiteral("text"), {{QStringLiteral("OK")}});
        QVERIFY(alert);
        Sheet sheet(text(QStringLiteral("content")), over);
        // A light screen gives its windows the light palette; otherwise they take the
        // application's, which is dark while darkDesktop lives.
        const QPalette expected = keptLight ? Style::lightPalette() : QApplication::palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText,
                                         QPalette::Base, QPalette::Text, QPalette::Highlight}) {
            QCOMPARE(alert->palette().color(role), expected.color(role));
            // The sheet's Window colour differs from the palette's, so it is checked on its own
            // below.
            if (role != QPalette::Window)
                QCOMPARE(sheet.palette().color(role), expected.color(role));
        }
        // The sheet's own lighter background, over a light screen only.
        QCOMPARE(sheet.palette().color(QPalette::Window), keptLight ? QColor(246, 246, 246) : expected.color(QPalette::Window));
        // Ends the alert before the window it was shown over goes out of scope.
        alert->done(0);
    }

    // Content kept light makes its sheet light even over a window that follows the dark desktop.
    void aSheetShowingALightScreenIsLightOverAnyWindow()
    {
        const DarkDesktopPalette darkDesktop;
        QWidget window;
        auto *content = new QWidget;
        Style::keepLight(content);
        Sheet sheet(content, &window);
        QCOMPARE(sheet.palette().color(QPalette::WindowText), Style::lightPalette().color(QPalette::WindowText));
        QCOMPARE(sheet.palette().color(QPalette::Window), QColor(246, 246, 246));
    }

    // Frame geometry includes the title bar, so the comparisons pin the window's outer bottom-left
    // corner while its size becomes 300 by 600. With no main window set, the same call leaves
    // every window as it is.
    void resizeKeepsTheBottomLeftCorner()
    {
        QWidget window;
        window.setGeometry(100, 200, 800, 500);
        window.show();
        const QRect before = window.frameGeometry();
        MainWindow::set(&window);
        MainWindow::resizeMainWindow(true);
        QCOMPARE(window.size(), QSize(300, 600));
        QCOMPARE(window.frameGeometry().left(), before.left());
        QCOMPARE(window.frameGeometry().bottom(), before.bottom());
        MainWindow::set(nullptr);
        MainWindow::resizeMainWindow(false); // no main window: nothing happens
        QCOMPARE(window.size(), QSize(300, 600));
    }

    void growingUpwardsStopsAtTheTopOfTheScreen()
    {
        // The log-in window placed by a window system at the top of the screen, 500 high;
        // the main screen's 600 would put its title bar above the screen.
        QWidget window;
        // The available geometry leaves out panels and docks, so its top is the highest a title
        // bar may go.
        const QRect area = window.screen()->availableGeometry();
        window.setGeometry(area.left() + 40, area.top() + 10, 800, 500);
        window.show();
        const QRect before = window.frameGeometry();
        MainWindow::resizeKeepingBottomLeft(&window, QSize(300, 600));
        QCOMPARE(window.size(), QSize(300, 600));
        QCOMPARE(window.frameGeometry().left(), before.left());
        // Growing from 500 to 600 while keeping the bottom would lift the frame's top about 90
        // points above the area; instead the top is held at the area's top and the bottom moves
        // down.
        QCOMPARE(window.frameGeometry().top(), area.top());
    }

    void switchFlipsOnClickAndSpace()
    {
        // A click and then Space each flip the switch, so two toggled signals leave it unchecked
        // again.
        SwitchToggle toggle(QStringLiteral("Kill switch"));
        toggle.show();
        QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QTest::keyClick(&toggle, Qt::Key_Space);
        QCOMPARE(toggled.count(), 2);
        QVERIFY(!toggle.isChecked());
    }

    // A scroll bar over a long list draws itself again only when its picture changes, and
    // then draws what a plain QScrollBar draws.
    void scrollBarRepaintsOnlyWhenItsPictureChanges_data()
    {
        // Every bar is 400 high, so at 580,000 with a page of 400 the handle's share is 400 × 400
        // / 580,400, well under one point, and the style draws its smallest handle. At 520,000 or
        // 1,000,000 that share stays under a point and the picture is unchanged. At a maximum of
        // 800 the share is 400 × 400 / 1,200, about 133 points, a longer handle; a maximum of 0
        // leaves nothing to drag; and a value of 90,000 moves the handle.
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("repainted");
        // From a range of 580,000 with a page of 400 at the top: the handle at its smallest.
        QTest::newRow("a shorter long list") << 520000 << 400 << 0 << false;
        QTest::newRow("a longer list") << 1000000 << 400 << 0 << false;
        QTest::newRow("another page of a long list") << 580000 << 420 << 0 << false;
        QTest::newRow("a short list: a longer handle") << 800 << 400 << 0 << true;
        QTest::newRow("nothing to scroll") << 0 << 400 << 0 << true;
        QTest::newRow("scrolled") << 580000 << 400 << 90000 << true;
    }
    void scrollBarRepaintsOnlyWhenItsPictureChanges()
    {
        QFETCH(int, maximum);
        QFETCH(int, pageStep);
        QFETCH(int, value);
        QFETCH(bool, repainted);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *steady = new SteadyScrollBar(Qt::Vertical);
        auto *plain = new QScrollBar(Qt::Vertical);
        // Both bars start from the same range and page, so their screenshots can be compared pixel
        // for pixel.
        for (QScrollBar *bar : {static_cast<QScrollBar *>(steady), plain}) {
            bar->setFixedHeight(400);
            bar->setRange(0, 580000);
            bar->setPageStep(400);
            layout->addWidget(bar);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // What the window shows of each, as last painted.
        auto shown = [&](QScrollBar *bar) {
            // A grab of the window from the screen shows what was last painted, where
            // QWidget::grab would paint the bar afresh and hide a missed repaint.
            return window.screen()->grabWindow(window.winId(), bar->x(), bar->y(), bar->width(), bar->height()).toImage();
        };
        QCOMPARE(shown(steady), shown(plain));

        // Counts paint events on the steady bar only; returning false lets every event carry on to
        // the bar.
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                count += event->type() == QEvent::Paint;
                return false;
            }
        } paints;
        steady->installEventFilter(&paints);
        // Paints left over from showing the window are let through before the count starts at
        // zero.
        QTest::qWait(20);
        paints.count = 0;
        for (QScrollBar *bar : {static_cast<QScrollBar *>(steady), plain}) {
            bar->setRange(0, maximum);
            bar->setPageStep(pageStep);
            bar->setValue(value);
        }
        // Gives any repaint that the new range, page or value causes time to happen before the
        // count is read.
        QTest::qWait(50);
        QCOMPARE(paints.count > 0, repainted);
        // Whether or not the steady bar repainted, it must still show what the plain bar shows.
        QCOMPARE(shown(steady), shown(plain));
    }
};

QTEST_MAIN(TstKit)
#include "tst_kit.moc"
