/*
 * Qt Test cases that set UniformRowListView beside a QListView configured the same way, over one
 * model in one window, and require both to give the same geometry, scroll values, current row,
 * selection and pixels. Pair builds the two lists; shown must succeed before any comparison, since
 * it waits for the window to be active and gives both lists the focus once. Each test then applies
 * the same steps to both through onBoth, reference first, and compares. A separate test uses
 * CountingModel to bound how many indexes and values the view asks for after the model is reset to
 * another length.
 */
#include "ui/kit/UniformRowListView.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>

namespace {

// Rows of one size, each painted with its text, its state and its place in the row.
class Row : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Every row is 23 points high; that 23 is what scrollOver and the on-screen row count below
    // rely on.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {60, 23}; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // The outline marks each row's edges in the pictures, so a row placed one point off shows
        // up as a pixel difference.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
};

// A list model that counts the indexes and data asked of it.
class CountingModel : public QStringListModel
{
public:
    using QStringListModel::QStringListModel;
    // Mutable because index and data are const overrides, yet each call must be counted.
    mutable int indexes = 0;
    mutable int values = 0;
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override
    {
        ++indexes;
        return QStringListModel::index(row, column, parent);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        ++values;
        return QStringListModel::data(index, role);
    }
};

// Texts "Row 0" to "Row n-1", or with the given prefix; rows(3) gives "Row 0", "Row 1", "Row 2",
// and a count of 0 gives an empty list.
QStringList rows(int count, const QString &prefix = QStringLiteral("Row"))
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts.append(prefix + QLatin1Char(' ') + QString::number(i));
    return texts;
}

// QListView (in list mode, with uniform item sizes, scrolled by pixels) and the view under
// test side by side, over one model: whatever is asked of both must come out the same.
struct Pair {
    QWidget window;
    QStringListModel model;
    // Plain pointers: the window owns both lists once the layout holds them.
    QListView *reference = new QListView;
    UniformRowListView *view = new UniformRowListView;

    explicit Pair(int count)
        : model(rows(count))
    {
        auto *layout = new QHBoxLayout(&window);
        for (QListView *list : {reference, static_cast<QListView *>(view)}) {
            list->setItemDelegate(new Row(list));
            list->setModel(&model);
            list->setUniformItemSizes(true);
            list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setFixedSize(180, 250);
            layout->addWidget(list);
        }
        // The pointer away from both: a row under it is drawn hovered.
        QCursor::setPos(QPoint(-1000, -1000));
        window.show();
    }

    bool shown()
    {
        // Returning false lets the caller fail the test with QVERIFY.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // Both have had the focus once (which makes the first row current), neither keeps it.
        onBoth([](QListView *list) { list->setFocus(); });
        window.setFocus();
        return true;
    }

    template <typename Act>
    void onBoth(Act act)
    {
        act(reference);
        act(static_cast<QListView *>(view));
    }

    // The list as drawn with the keyboard focus, then without it.
    QList<QImage> pictures(QListView *list)
    {
        // The current row is drawn differently with and without focus, so both states are
        // compared.
        list->setFocus();
        const QImage focused = list->viewport()->grab().toImage();
        window.setFocus();
        return {focused, list->viewport()->grab().toImage()};
    }
    bool drawnAlike() { return pictures(view) == pictures(reference); }
    // Both scroll over `count` rows of 23 points, once QListView has laid them out.
    bool scrollOver(int count)
    {
        // For 900 rows the maximum must reach 20,700 minus the viewport height. QListView lays
        // rows out after a delay, so this waits until both lists report that maximum.
        const int range = count * 23 - view->viewport()->height();
        return QTest::qWaitFor([&] {
            return reference->verticalScrollBar()->maximum() == range && view->verticalScrollBar()->maximum() == range;
        });
    }
};

QList<QModelIndex> selected(QListView *list)
{
    return list->selectionModel()->selectedIndexes();
}

} // namespace

class TstUniformRowListView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Where rows lie, which row is under a point and how far the list scrolls, at the top and
    // scrolled part of the way: as QListView has them.
    void geometryIsQListViews_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("scrolled");
        QTest::newRow("long list at the top") << 1000 << 0;
        QTest::newRow("long list scrolled by a part of a row") << 1000 << 1234;
        QTest::newRow("long list at the bottom") << 1000 << 1000000;
        QTest::newRow("list shorter than the view") << 4 << 0;
        QTest::newRow("empty list") << 0 << 0;
    }
    // A scroll of 1,000,000 is clamped to the maximum, putting the list at its bottom. Rows are
    // sampled every count / 50: every 20th of 1,000 rows, each of 4 rows, none of an empty list.
    // indexAt is probed every 7 points from 3 above the viewport to 2 below it, and at x just
    // outside both edges, where both lists must give an invalid index.
    void geometryIsQListViews()
    {
        QFETCH(int, count);
        QFETCH(int, scrolled);
        Pair pair(count);
        QVERIFY(pair.shown());
        pair.onBoth([&](QListView *list) { list->verticalScrollBar()->setValue(scrolled); });

        for (QScrollBar *bar : {pair.reference->verticalScrollBar(), pair.view->verticalScrollBar()})
            QVERIFY(bar->maximum() >= 0);
        QCOMPARE(pair.view->verticalScrollBar()->maximum(), pair.reference->verticalScrollBar()->maximum());
        QCOMPARE(pair.view->verticalScrollBar()->pageStep(), pair.reference->verticalScrollBar()->pageStep());
        QCOMPARE(pair.view->verticalScrollBar()->singleStep(), pair.reference->verticalScrollBar()->singleStep());
        QCOMPARE(pair.view->verticalScrollBar()->value(), pair.reference->verticalScrollBar()->value());
        QCOMPARE(pair.view->verticalScrollBar()->isVisible(), pair.reference->verticalScrollBar()->isVisible());
        QCOMPARE(pair.view->viewport()->size(), pair.reference->viewport()->size());

        for (int row = 0; row < count; row += qMax(1, count / 50))
            QCOMPARE(pair.view->visualRect(pair.model.index(row)), pair.reference->visualRect(pair.model.index(row)));
        const QSize size = pair.view->viewport()->size();
        for (int y = -3; y < size.height() + 3; y += 7) {
            for (int x : {-1, 0, size.width() / 2, size.width() - 1, size.width()}) {
                QCOMPARE(pair.view->indexAt(QPoint(x, y)), pair.reference->indexAt(QPoint(x, y)));
            }
        }
        QVERIFY(pair.drawnAlike());
    }

    void scrollingToARowIsQListViews_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("hint");
        QTest::addColumn<int>("from");
        // From 11,500, which is 500 rows of 23, row 500 starts at the top of the viewport, so each
        // hint is also tried with its row already in view.
        for (int hint : {QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
                         QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter}) {
            for (int row : {0, 3, 500, 999}) {
                for (int from : {0, 11500}) {
                    QTest::addRow("row %d, hint %d, from %d", row, hint, from) << row << hint << from;
                }
            }
        }
    }
    void scrollingToARowIsQListViews()
    {
        QFETCH(int, row);
        QFETCH(int, hint);
        QFETCH(int, from);
        Pair pair(1000);
        QVERIFY(pair.shown());
        pair.onBoth([&](QListView *list) {
            list->verticalScrollBar()->setValue(from);
            list->scrollTo(pair.model.index(row), QAbstractItemView::ScrollHint(hint));
        });
        QCOMPARE(pair.view->verticalScrollBar()->value(), pair.reference->verticalScrollBar()->value());
        QCOMPARE(pair.view->visualRect(pair.model.index(row)), pair.reference->visualRect(pair.model.index(row)));
    }

    // The keyboard moves the current row as in QListView, and a click, a click with Control
    // and a drag select as there.
    void keysAndClicksAreQListViews_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        const QList<int> keys{Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End,
                              Qt::Key_Left, Qt::Key_Right};
        for (int start : {0, 7, 500, 999}) {
            for (int key : keys)
                QTest::addRow("from %d, key %x", start, key) << start << key;
        }
    }
    void keysAndClicksAreQListViews()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        Pair pair(1000);
        QVERIFY(pair.shown());
        pair.onBoth([&](QListView *list) {
            list->setFocus();
            list->setCurrentIndex(pair.model.index(start));
            // A second press moves on from the first one's result, which reaches the ends, as with
            // Up from row 0 or End then End.
            QTest::keyClick(list, Qt::Key(key));
            QTest::keyClick(list, Qt::Key(key));
        });
        QCOMPARE(pair.view->currentIndex(), pair.reference->currentIndex());
        QCOMPARE(selected(pair.view), selected(pair.reference));
        QCOMPARE(pair.view->verticalScrollBar()->value(), pair.reference->verticalScrollBar()->value());
        QVERIFY(pair.drawnAlike());
    }

    void clicksSelectAsInQListView()
    {
        Pair pair(1000);
        QVERIFY(pair.shown());
        pair.onBoth([](QListView *list) { list->verticalScrollBar()->setValue(40); });
        // Scrolled by 40, y 5 hits row 1 (45 / 23) and y 100 hits row 6 (140 / 23); x 170 tests a
        // row's right end, and y 249 tests the bottom pixel row.
        const QList<QPoint> points{{10, 5}, {10, 100}, {170, 200}, {10, 249}};
        for (QPoint point : points) {
            pair.onBoth([&](QListView *list) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point); });
            QCOMPARE(selected(pair.view), selected(pair.reference));
            QCOMPARE(pair.view->currentIndex(), pair.reference->currentIndex());
            // Control toggles the row out of the selection; the plain click that follows selects
            // it again before the lists are drawn.
            pair.onBoth([&](QListView *list) { QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, point); });
            QCOMPARE(selected(pair.view), selected(pair.reference));
            pair.onBoth([&](QListView *list) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point); });
            QVERIFY(pair.drawnAlike());
        }
        // A drag from one row to another ends on the row under the pointer.
        pair.onBoth([](QListView *list) {
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
            // A move event sent directly carries the held left button among its buttons, which is
            // what makes the move extend the selection.
            QMouseEvent move(QEvent::MouseMove, QPointF(20, 120), list->viewport()->mapToGlobal(QPointF(20, 120)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(20, 120));
        });
        QCOMPARE(selected(pair.view), selected(pair.reference));
        QCOMPARE(pair.view->currentIndex(), pair.reference->currentIndex());
    }

    // New rows (a reset to another length, rows inserted and removed) keep the selection
    // model's rules and show what QListView shows.
    void changedRowsAreQListViews()
    {
        Pair pair(1000);
        QVERIFY(pair.shown());
        pair.onBoth([&](QListView *list) {
            // Row 850 is made current and the lists are scrolled deep, then the model is reset to
            // 900 rows, so the old scroll position and current row must be handled as QListView
            // handles them.
            list->verticalScrollBar()->setValue(20000);
            list->setCurrentIndex(pair.model.index(850));
        });
        pair.model.setStringList(rows(900, QStringLiteral("Other")));
        QVERIFY(pair.scrollOver(900));
        QCOMPARE(pair.view->verticalScrollBar()->value(), pair.reference->verticalScrollBar()->value());
        QVERIFY(pair.drawnAlike());

        // Inserting 5 rows at 3 gives 905; removing 700 from row 100 leaves 205.
        pair.model.insertRows(3, 5);
        pair.model.removeRows(100, 700);
        QVERIFY(pair.scrollOver(205));
        QCOMPARE(pair.view->verticalScrollBar()->value(), pair.reference->verticalScrollBar()->value());
        QVERIFY(pair.drawnAlike());

        // Three rows fit without scrolling, so the scroll bar must hide in both; hiding happens
        // after a layout, hence the waits.
        pair.model.setStringList(rows(3));
        QTRY_COMPARE(pair.view->verticalScrollBar()->isVisible(), pair.reference->verticalScrollBar()->isVisible());
        QTRY_VERIFY(pair.drawnAlike());
    }

    // A new set of rows asks the model for the rows on screen, whatever the model's length.
    void newRowsCostTheRowsOnScreen()
    {
        CountingModel model(rows(100000));
        UniformRowListView view;
        view.setItemDelegate(new Row(&view));
        view.setModel(&model);
        view.resize(180, 250);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.verticalScrollBar()->setValue(1000000);
        view.setCurrentIndex(model.index(99990));
        QCoreApplication::processEvents();

        // The counters start from zero after setup, so only the reset and what follows it are
        // counted.
        model.indexes = 0;
        model.values = 0;
        model.setStringList(rows(90000, QStringLiteral("Other")));
        view.setCurrentIndex(model.index(89999));
        // repaint paints at once, so the model calls made while painting are counted before the
        // checks.
        view.viewport()->repaint();
        // 250 / 23 gives 10 whole rows, plus 2 partly shown: 12. The bounds are then 240 indexes
        // and 480 values, far below the 90,000 rows.
        const int onScreen = 250 / 23 + 2;
        QVERIFY2(model.indexes < 20 * onScreen, qPrintable(QString::number(model.indexes)));
        QVERIFY2(model.values < 40 * onScreen, qPrintable(QString::number(model.values)));
        // The test expects the new current row, 89,999, to lie on the viewport's bottom pixel row.
        QCOMPARE(view.indexAt(QPoint(5, view.viewport()->height() - 1)), model.index(89999));
    }
};

QTEST_MAIN(TstUniformRowListView)
#include "tst_uniform_row_list_view.moc"
