#pragma once

#include <QListView>
#include <QPersistentModelIndex>

// A list view for long lists whose rows all have one height: the height the item delegate
// gives the first row. The rows lie one under the other from the top, each as wide as the
// viewport, with no spacing, scrolled by pixels. Where a row lies follows from its number,
// so a new set of rows (a model reset, rows inserted or removed) costs the rows on screen,
// not the rows of the model (QListView lays every row of the model out again at each
// change, even with uniform item sizes).
// Not supported: wrapping, icon mode, a grid, hidden rows, drag and drop; the view keeps
// QListView's list mode from top to bottom whatever those properties say.
class UniformRowListView : public QListView
{
    Q_OBJECT
public:
    explicit UniformRowListView(QWidget *parent = nullptr);

    // The height of each row, at least 1.
    int rowHeight() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void reset() override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QSize viewportSizeHint() const override;

private:
    int rows() const;
    QModelIndex rowIndex(int row) const;
    bool isRowIndex(const QModelIndex &index) const;
    // The row at a height in the viewport, or -1 where there is none.
    int rowAt(int y) const;
    // The rectangle of rows `first` to `last` in the viewport (far rows clamped to int).
    QRect rowsRect(int first, int last) const;
    void layOutPending() const;

    int m_rowHeight = 1;
    QPersistentModelIndex m_hover;
};
