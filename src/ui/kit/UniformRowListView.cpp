/*
 * Places each row by arithmetic on one stored row height, with no per-row layout. doItemsLayout
 * measures the first row through its delegate into m_rowHeight, and updateGeometries turns rows
 * times that height into the scroll range. rowsRect and rowAt map between row numbers and viewport
 * heights, using the scroll bar's value as the offset. Painting, hit testing, scrolling, selection
 * and keyboard moves all build on those two. Public queries first call layOutPending, so a layout
 * posted by a model change has already run when m_rowHeight is read.
 */
#include "ui/kit/UniformRowListView.h"

#include "ui/kit/SteadyScrollBar.h"

#include <QAccessible>
#include <QHoverEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <climits>

UniformRowListView::UniformRowListView(QWidget *parent)
    : QListView(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerPixel);
    // A new set of rows mostly leaves a long list's scroll bar as it was.
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
}

int UniformRowListView::rows() const
{
    // With no model there are no rows. Only the children of the root index count.
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex UniformRowListView::rowIndex(int row) const
{
    return model() ? model()->index(row, modelColumn(), rootIndex()) : QModelIndex();
}

bool UniformRowListView::isRowIndex(const QModelIndex &index) const
{
    // An index counts as a row only if it belongs to this model, this column and the root, so
    // indexes from other columns or levels are turned away.
    return index.isValid() && index.model() == model() && index.column() == modelColumn()
        && index.parent() == rootIndex();
}

void UniformRowListView::layOutPending() const
{
    // A change of the rows posts a layout; what is asked before it runs sees the new rows.
    // The layout is cheap, so it runs at once, as QListView's does.
    const_cast<UniformRowListView *>(this)->executeDelayedItemsLayout();
}

int UniformRowListView::rowHeight() const
{
    layOutPending();
    return m_rowHeight;
}

// Resetting drops the old rows. Selections and scroll positions set right after it then rely on
// the layout run below.
void UniformRowListView::reset()
{
    QListView::reset();
    // The new rows' geometry at once: it is cheap, and what follows a reset (restoring a
    // selection, scrolling to a row) needs it.
    layOutPending();
}

void UniformRowListView::doItemsLayout()
{
    if (rows() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex first = rowIndex(0);
        // With no rows the previous height is kept. Clamping to at least 1 keeps rowAt from
        // dividing by zero.
        m_rowHeight = qMax(1, itemDelegateForIndex(first)->sizeHint(option, first).height());
    }
    // Interrupts the posted layout, sets the scroll bars (updateGeometries) and repaints.
    QAbstractItemView::doItemsLayout();
}

QRect UniformRowListView::rowsRect(int first, int last) const
{
    // Worked out in 64 bits so a large row number times the height cannot overflow. Example:
    // height 20, offset 50, row 3 gives top 10 and bottom 30.
    const qint64 top = qint64(first) * m_rowHeight - verticalOffset();
    const qint64 bottom = (qint64(last) + 1) * m_rowHeight - verticalOffset();
    // Bounding to half of int's range keeps the difference below within int.
    const qint64 clampedTop = qBound(qint64(INT_MIN / 2), top, qint64(INT_MAX / 2));
    const qint64 clampedBottom = qBound(qint64(INT_MIN / 2), bottom, qint64(INT_MAX / 2));
    return QRect(0, int(clampedTop), viewport()->width(), int(clampedBottom - clampedTop));
}

// rowAt reads m_rowHeight as it stands, so its callers run layOutPending first.
int UniformRowListView::rowAt(int y) const
{
    const qint64 content = qint64(y) + verticalOffset();
    if (content < 0)
        return -1;
    // Example: height 20, offset 50, y 15 gives content 65 and row 3. A point below the last row
    // gives -1.
    const qint64 row = content / m_rowHeight;
    return row < rows() ? int(row) : -1;
}

QRect UniformRowListView::visualRect(const QModelIndex &index) const
{
    if (!isRowIndex(index))
        return {};
    layOutPending();
    return rowsRect(index.row(), index.row());
}

QModelIndex UniformRowListView::indexAt(const QPoint &point) const
{
    layOutPending();
    // Rows span the viewport's width, so a point outside it hits nothing.
    if (point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = rowAt(point.y());
    return row < 0 ? QModelIndex() : rowIndex(row);
}

void UniformRowListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!isRowIndex(index))
        return;
    layOutPending();
    const QRect rect = visualRect(index);
    const int height = viewport()->height();
    // A row already wholly in view is only repainted and not scrolled.
    if (hint == EnsureVisible && rect.top() >= 0 && rect.bottom() < height) {
        viewport()->update(rect);
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    int value = bar->value();
    switch (hint) {
    case EnsureVisible:
        // Into view at the edge it was beyond; a row taller than the view shows its top.
        if (rect.top() < 0 || rect.height() > height)
            value += rect.top();
        else
            value += rect.bottom() + 1 - height;
        break;
    case PositionAtTop:
        value += rect.top();
        break;
    case PositionAtBottom:
        value += rect.bottom() + 1 - height;
        break;
    case PositionAtCenter:
        // Example: top 100, row height 20, view 400 gives 100 - 190, so it scrolls up by 90.
        value += rect.top() - (height - rect.height()) / 2;
        break;
    }
    // QScrollBar clamps the value to its range, so rows near either end stop at that end.
    bar->setValue(value);
}

void UniformRowListView::scrollContentsBy(int dx, int dy)
{
    // This uses QAbstractItemView's scrolling directly, not QListView's.
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void UniformRowListView::resizeEvent(QResizeEvent *event)
{
    // Rows follow the viewport's width and the scroll range its height: no layout to redo.
    QAbstractItemView::resizeEvent(event);
}

int UniformRowListView::horizontalOffset() const
{
    // There is no horizontal scrolling: rows are always as wide as the viewport.
    return 0;
}

int UniformRowListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void UniformRowListView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    if (rows() == 0) {
        bar->setRange(0, 0);
    } else {
        // Example: 1000 rows of 20 px in a 400 px viewport gives a range of 0 to 19600. Content
        // shorter than the view gives a range of 0.
        const qint64 content = qint64(rows()) * m_rowHeight;
        const int visible = viewport()->height();
        bar->setSingleStep(m_rowHeight);
        bar->setPageStep(visible);
        // Very long content is capped at INT_MAX.
        bar->setRange(0, int(qBound(qint64(0), content - visible, qint64(INT_MAX))));
    }
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

QSize UniformRowListView::viewportSizeHint() const
{
    // The width comes from the first row's delegate hint, and the height is all rows, capped at
    // INT_MAX.
    if (rows() == 0)
        return QAbstractItemView::viewportSizeHint();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first = rowIndex(0);
    const int width = itemDelegateForIndex(first)->sizeHint(option, first).width();
    return QSize(width, int(qMin(qint64(INT_MAX), qint64(rows()) * rowHeight())));
}

void UniformRowListView::paintEvent(QPaintEvent *event)
{
    layOutPending();
    // The rows that the area to paint crosses, and no others.
    const QRect area = event->rect();
    // An area entirely below the last row paints nothing. If the area reaches below the last row,
    // painting stops at the last row.
    const int first = rowAt(qMax(0, area.top()));
    if (first < 0)
        return;
    const int below = rowAt(area.bottom());
    const int last = below < 0 ? rows() - 1 : below;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Each row starts again from the view's own state, so flags set for one row do not carry over
    // to the next.
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const bool editing = this->state() == EditingState;
    const QItemSelectionModel *selections = selectionModel();
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = rowIndex(row);
        option.rect = rowsRect(row, row);
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            // A row the model disables is drawn disabled, with the palette's disabled group.
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && index == current) {
            option.state |= QStyle::State_HasFocus;
            option.state.setFlag(QStyle::State_Editing, editing);
        }
        option.state.setFlag(QStyle::State_MouseOver, index == m_hover);
        // Odd rows get the alternate colour when alternating colours are on.
        option.features.setFlag(QStyleOptionViewItem::Alternate, alternatingRowColors() && row % 2 == 1);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

bool UniformRowListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Keeps the row under the pointer for the mouse-over state in paintEvent. A persistent
        // index follows the row if rows above it change.
        m_hover = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

QModelIndex UniformRowListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = rows();
    // An empty model gives no index. With no current row, any move goes to the first row.
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!isRowIndex(current))
        return rowIndex(0);
    const int row = current.row();
    // A page as QListView turns it: the row nearest a view's height less two rows away.
    const int height = rowHeight();
    // Example: a 200 px view with 20 px rows gives (200 - 40 + 10) / 20 = 8 rows. The page is at
    // least 1 row.
    const int page = qMax(1, (viewport()->height() - 2 * height + height / 2) / height);
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        return rowIndex(qMax(0, row - 1));
    case MoveDown:
    case MoveNext:
        return rowIndex(qMin(count - 1, row + 1));
    case MovePageUp:
        return rowIndex(qMax(0, row - page));
    case MovePageDown:
        return rowIndex(qMin(count - 1, row + page));
    case MoveHome:
        return rowIndex(0);
    case MoveEnd:
        return rowIndex(count - 1);
    case MoveLeft:
    case MoveRight:
        // Left and right keep the current row.
        break;
    }
    return current;
}

void UniformRowListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    // The rows from the one at the rectangle's top left to the one at its bottom right.
    const QRect area = rect.normalized();
    const QModelIndex first = indexAt(area.topLeft());
    const QModelIndex last = indexAt(area.bottomRight());
    QItemSelection selection;
    // If either corner is off every row, the selection is empty, but the command is still applied,
    // so a Clear flag still clears.
    if (first.isValid() && last.isValid())
        selection.select(first, last);
    selectionModel()->select(selection, command);
}

QRegion UniformRowListView::visualRegionForSelection(const QItemSelection &selection) const
{
    layOutPending();
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        // Only ranges of this model and root whose columns include the shown column count. Each is
        // clipped to the viewport.
        if (!range.isValid() || range.model() != model() || range.parent() != rootIndex()
            || range.left() > modelColumn() || range.right() < modelColumn())
            continue;
        region += rowsRect(range.top(), range.bottom()).intersected(shown);
    }
    return region;
}

void UniformRowListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
#if QT_CONFIG(accessibility)
    // As QListView announces them, with the row as the child (no row is ever hidden here).
    if (QAccessible::isActive()) {
        // Only the first selected index and the first deselected index are announced.
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(added.row());
            QAccessible::updateAccessibility(&event);
        }
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(removed.row());
            QAccessible::updateAccessibility(&event);
        }
    }
#endif
    QAbstractItemView::selectionChanged(selected, deselected);
}

void UniformRowListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
#if QT_CONFIG(accessibility)
    // The focus event is only sent while the view itself has focus.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
#endif
    QAbstractItemView::currentChanged(current, previous);
}
