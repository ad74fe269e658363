/*
 * Builds widget trees from nested calls. vstack and hstack make a margin-free box layout with the
 * given spacing, and store the stack's alignment as a property on the widget. append then adds
 * Child entries: a widget, or a spacer that becomes a fixed gap plus a stretch. Children with no
 * alignment of their own take the stack's. The sizing and colour helpers change the widget they
 * are given and return it, so calls nest.
 */
#include "ui/kit/ViewTree.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPalette>

namespace ViewTree {

Child Child::spacer(int minLength)
{
    Child c;
    c.m_spacer = true;
    c.m_minLength = minLength;
    return c;
}

void Child::addTo(QBoxLayout *layout) const
{
    if (m_spacer) {
        // A spacer is its minimum length as fixed spacing, then a stretch of 1 that takes any
        // spare room.
        if (m_minLength > 0)
            layout->addSpacing(m_minLength);
        layout->addStretch(1);
        return;
    }
    if (m_widget)
        layout->addWidget(m_widget, 0, m_alignment);
}

namespace {

QWidget *stack(QBoxLayout::Direction direction, std::initializer_list<Child> children, int spacing,
               Qt::Alignment alignment, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The alignment is kept on the widget because append reads it again for children added later.
    widget->setProperty("viewTreeAlignment", int(alignment));
    append(widget, children);
    return widget;
}

} // namespace

QWidget *vstack(std::initializer_list<Child> children, int spacing, Qt::Alignment alignment, QWidget *parent)
{
    return stack(QBoxLayout::TopToBottom, children, spacing, alignment, parent);
}

QWidget *hstack(std::initializer_list<Child> children, int spacing, Qt::Alignment alignment, QWidget *parent)
{
    return stack(QBoxLayout::LeftToRight, children, spacing, alignment, parent);
}

void append(QWidget *stackWidget, std::initializer_list<Child> children)
{
    // The widget must come from vstack or hstack. Otherwise there is no box layout and the assert
    // fails.
    auto *layout = qobject_cast<QBoxLayout *>(stackWidget->layout());
    Q_ASSERT(layout);
    const auto alignment = Qt::Alignment(stackWidget->property("viewTreeAlignment").toInt());
    // Only the items added by this call get the stack's alignment. Earlier ones keep theirs.
    const int before = layout->count();
    for (const Child &child : children)
        child.addTo(layout);
    // Children without an alignment of their own take the stack's.
    for (int i = before; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Spacing and stretch items have no widget and are left as they are.
        if (item->widget() && item->alignment() == Qt::Alignment())
            item->setAlignment(alignment);
    }
}

QWidget *padding(QWidget *content, Insets insets)
{
    // The wrapper has no parent until a stack or layout takes it. It copies the content's size
    // policy so it grows and shrinks the way the content would.
    auto *wrapper = new QWidget;
    auto *layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(insets.margins());
    layout->setSpacing(0);
    layout->addWidget(content);
    wrapper->setSizePolicy(content->sizePolicy());
    return wrapper;
}

QWidget *frame(QWidget *content, std::optional<int> width, std::optional<int> height)
{
    // A fixed size sets both the minimum and the maximum in that dimension. The same widget is
    // returned.
    if (width)
        content->setFixedWidth(*width);
    if (height)
        content->setFixedHeight(*height);
    return content;
}

QWidget *flexFrame(QWidget *content, std::optional<int> minWidth, std::optional<int> maxWidth,
                   std::optional<int> minHeight, std::optional<int> maxHeight)
{
    if (minWidth)
        content->setMinimumWidth(*minWidth);
    if (maxWidth)
        content->setMaximumWidth(*maxWidth);
    if (minHeight)
        content->setMinimumHeight(*minHeight);
    if (maxHeight)
        content->setMaximumHeight(*maxHeight);
    return content;
}

QWidget *background(QWidget *content, const QColor &color)
{
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, color);
    content->setPalette(palette);
    // Without auto-fill the Window colour would not be painted behind the content.
    content->setAutoFillBackground(true);
    return content;
}

QLabel *text(const QString &content, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // An invalid colour leaves the inherited palette, and so the window's text colour.
    if (color.isValid()) {
        // Inside a button a label draws in the button's text role; the colour holds there too.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::ButtonText, color);
        label->setPalette(palette);
    }
    return label;
}

} // namespace ViewTree
