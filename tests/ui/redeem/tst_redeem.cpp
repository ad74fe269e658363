/*
 * Tests the redeem-code sheet. Each test builds a RedeemSheet fixture: a RedeemCodeView in a Sheet
 * over a window, with the recording controller's showRedeem flag raised. It shows and activates
 * the sheet, then drives the code field and buttons with simulated keys and clicks. Results are
 * read back from the controller's code(), redeemedCodes and showRedeem(). The field and the
 * controller's code must track each other both ways, and the sheet's size is clamped to
 * WindowSize::min and WindowSize::max.
 */
#include "support/RecordingKorvaneController.h"
#include "ui/RedeemCodeView.h"
#include "ui/Screenshot.h"
#include "ui/WindowSize.h"
#include "ui/kit/PlainButton.h"
#include "ui/kit/Sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// The redeem-code sheet as the main screen shows it: in a sheet over a window, its flag up.
struct RedeemSheet {
    QWidget window;
    RecordingKorvaneController ctrl;
    RedeemCodeView *view = nullptr;
    Sheet *sheet = nullptr;

    // The flag is raised before the view is built, so the view starts open.
    RedeemSheet()
    {
        window.resize(800, 600);
        ctrl.setShowRedeem(true);
        view = new RedeemCodeView(&ctrl);
        sheet = new Sheet(view, &window);
    }

    // Waits for activation, not just exposure, because the focus and key tests need the sheet to
    // be the active window.
    bool show()
    {
        window.show();
        sheet->show();
        sheet->activateWindow();
        return QTest::qWaitForWindowActive(sheet);
    }

    // Looked up by object name on each call.
    QLineEdit *field() const { return view->findChild<QLineEdit *>(QStringLiteral("codeField")); }
};

// The three ways the data-driven test triggers a redemption.
enum class Press { returnKey, enterKey, click };

} // namespace

class TestRedeem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void redeemRunsFromReturnEnterOrClickAndClosesAtOnce_data()
    {
        QTest::addColumn<Press>("press");
        QTest::newRow("Return in the field") << Press::returnKey;
        QTest::newRow("Enter in the field") << Press::enterKey;
        QTest::newRow("click") << Press::click;
    }

    void redeemRunsFromReturnEnterOrClickAndClosesAtOnce()
    {
        QFETCH(Press, press);

        RedeemSheet s;
        QVERIFY(s.show());
        s.field()->setFocus();
        QTest::keyClicks(s.field(), QStringLiteral("KOR-1234"));
        // Each keystroke reaches the controller at once, before anything is submitted.
        QCOMPARE(s.ctrl.code(), QStringLiteral("KOR-1234"));

        switch (press) {
        case Press::returnKey: QTest::keyClick(s.field(), Qt::Key_Return); break;
        case Press::enterKey: QTest::keyClick(s.field(), Qt::Key_Enter); break;
        case Press::click:
            QTest::mouseClick(s.view->findChild<PlainButton *>(QStringLiteral("redeemButton")), Qt::LeftButton);
            break;
        }
        // The redemption is asked for once with the typed code, and the flag goes down without
        // waiting for an answer.
        QTRY_COMPARE(s.ctrl.redeemedCodes, QStringList{QStringLiteral("KOR-1234")});
        QVERIFY(!s.ctrl.showRedeem());
    }

    void theCodeFieldHasTheFocusWhenTheSheetOpens()
    {
        RedeemSheet s;
        QVERIFY(s.show());
        // Typing goes straight into the field; Tab then walks the tree: the redeem button,
        // then round to the close button.
        QTRY_COMPARE(QApplication::focusWidget(), s.field());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("KOR-9"));
        QCOMPARE(s.ctrl.code(), QStringLiteral("KOR-9"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), s.view->findChild<QWidget *>(QStringLiteral("redeemButton")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), s.view->findChild<QWidget *>(QStringLiteral("closeButton")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), s.field());
    }

    // Return in an empty field still records one redemption, with an empty string.
    void anEmptyCodeIsPassedOnLikeAnyOther()
    {
        RedeemSheet s;
        QVERIFY(s.show());
        s.field()->setFocus();
        QTest::keyClick(s.field(), Qt::Key_Return);
        QTRY_COMPARE(s.ctrl.redeemedCodes, QStringList{QString()});
    }

    void closeButtonSendsNothingAndKeepsTheCode()
    {
        RedeemSheet s;
        QVERIFY(s.show());
        s.field()->setFocus();
        QTest::keyClicks(s.field(), QStringLiteral("HALF"));
        auto *close = s.view->findChild<PlainButton *>(QStringLiteral("closeButton"));
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!s.ctrl.showRedeem());
        QCOMPARE(s.ctrl.redeemedCodes, QStringList());
        // The typed text survives the close, so reopening would show "HALF".
        QCOMPARE(s.ctrl.code(), QStringLiteral("HALF"));
    }

    void fieldAndControllerFollowEachOtherWithoutMovingTheCursor()
    {
        RedeemSheet s;
        // Set before the sheet is shown, and the field follows at once.
        s.ctrl.setCode(QStringLiteral("FROM-CTRL"));
        QCOMPARE(s.field()->text(), QStringLiteral("FROM-CTRL"));
        QVERIFY(s.show());

        s.ctrl.setCode(QStringLiteral("ABCD"));
        QCOMPARE(s.field()->text(), QStringLiteral("ABCD"));
        s.field()->setFocus();
        s.field()->setCursorPosition(2);
        // With the cursor at 2 in "ABCD", typing x gives "ABxCD" with the cursor at 3. Backspace
        // then gives "ABCD" with the cursor back at 2. The controller's echo must not move the
        // cursor.
        QTest::keyClick(s.field(), 'x');
        QCOMPARE(s.ctrl.code(), QStringLiteral("ABxCD"));
        QCOMPARE(s.field()->cursorPosition(), 3);
        QTest::keyClick(s.field(), Qt::Key_Backspace);
        QCOMPARE(s.ctrl.code(), QStringLiteral("ABCD"));
        QCOMPARE(s.field()->cursorPosition(), 2);

        // Non-ASCII text arrives as a key event carrying it.
        QTest::sendKeyEvent(QTest::Press, s.field(), Qt::Key_unknown, QStringLiteral("é"), Qt::NoModifier);
        // The é is inserted at cursor position 2.
        QCOMPARE(s.ctrl.code(), QStringLiteral("ABéCD"));
    }

    // Sizes below the minimum become the minimum, sizes above the maximum become the maximum, and
    // sizes between are kept.
    void sheetStaysWithinItsSizeLimits_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("too small") << QSize(100, 100) << WindowSize::min;
        QTest::newRow("too large") << QSize(2000, 1500) << WindowSize::max;
        QTest::newRow("within") << QSize(500, 300) << QSize(500, 300);
    }

    void sheetStaysWithinItsSizeLimits()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);

        // Pins the limits so each data row really falls below, above or between them.
        QCOMPARE(WindowSize::min, QSize(400, 250));
        QCOMPARE(WindowSize::max, QSize(600, 350));
        RedeemSheet s;
        QVERIFY(s.show());
        s.sheet->resize(requested);
        // QTRY because the clamp may be applied after the resize returns. The view must then fill
        // the sheet exactly.
        QTRY_COMPARE(s.sheet->size(), expected);
        QCOMPARE(s.view->size(), expected);
    }

    void sheetShowsTitlePlaceholderAndButton()
    {
        RedeemSheet s;
        QVERIFY(s.show());
        QCOMPARE(s.view->findChild<QLabel *>(QStringLiteral("redeemTitle"))->text(),
                 QStringLiteral("Redeem a Subscription Code"));
        QCOMPARE(s.field()->placeholderText(), QStringLiteral("Code"));
        QCOMPARE(s.view->findChild<QLabel *>(QStringLiteral("redeemButtonText"))->text(), QStringLiteral("Redeem Code"));
        // The field spans the sheet; the button's bar too.
        QVERIFY(s.field()->width() > s.sheet->width() / 2);
        // A longer code is set so the screenshot shows a filled field.
        s.ctrl.setCode(QStringLiteral("KOR-2024-WINTER"));
        saveScreenshot(s.sheet, QStringLiteral("redeem"));
    }
};

QTEST_MAIN(TestRedeem)
#include "tst_redeem.moc"
