#pragma once

#include "ui/kit/Style.h"

#include <QMargins>
#include <QSize>
#include <QWidget>

#include <initializer_list>
#include <optional>

class QBoxLayout;
class QLabel;

// Small helpers that let a screen's code read like its view tree, top to bottom:
// stacks with a spacing, flexible spaces, padding on chosen edges and frames.
// Every helper returns the widget it made (or was given), so calls nest.
namespace ViewTree {

// Padding on chosen edges; "leading" is left and "trailing" right (left-to-right layouts).
struct Insets {
    int top = 0;
    int leading = 0;
    int bottom = 0;
    int trailing = 0;

    static Insets all(int v) { return {v, v, v, v}; }
    static Insets vertical(int v) { return {v, 0, v, 0}; }
    static Insets horizontal(int v) { return {0, v, 0, v}; }
    static Insets onlyTop(int v) { return {v, 0, 0, 0}; }
    static Insets onlyLeading(int v) { return {0, v, 0, 0}; }
    static Insets onlyBottom(int v) { return {0, 0, v, 0}; }
    static Insets onlyTrailing(int v) { return {0, 0, 0, v}; }
    Insets operator+(const Insets &o) const
    {
        return {top + o.top, leading + o.leading, bottom + o.bottom, trailing + o.trailing};
    }
    QMargins margins() const { return {leading, top, trailing, bottom}; }
};

// One child of a stack: a widget (null children are skipped, so optional parts can be
// written inline), a flexible space, or a fixed gap.
class Child
{
public:
    Child(QWidget *widget, Qt::Alignment alignment = {}) : m_widget(widget), m_alignment(alignment) {}
    static Child spacer(int minLength = 0);

    void addTo(QBoxLayout *layout) const;

private:
    Child() = default;
    QWidget *m_widget = nullptr;
    Qt::Alignment m_alignment;
    bool m_spacer = false;
    int m_minLength = 0;
};

// A vertical stack. Alignment is the children's horizontal alignment (centre by default).
QWidget *vstack(std::initializer_list<Child> children, int spacing = Style::defaultSpacing,
                Qt::Alignment alignment = Qt::AlignHCenter, QWidget *parent = nullptr);
// A horizontal stack. Alignment is the children's vertical alignment (centre by default).
QWidget *hstack(std::initializer_list<Child> children, int spacing = Style::defaultSpacing,
                Qt::Alignment alignment = Qt::AlignVCenter, QWidget *parent = nullptr);
// Adds more children to a stack made by vstack() or hstack().
void append(QWidget *stack, std::initializer_list<Child> children);

// Wraps `content` in a container with the given padding around it.
QWidget *padding(QWidget *content, Insets insets);
// Fixes the content's size (either dimension may be left free).
QWidget *frame(QWidget *content, std::optional<int> width, std::optional<int> height);
// Bounds the content's size; absent bounds are free.
QWidget *flexFrame(QWidget *content, std::optional<int> minWidth, std::optional<int> maxWidth,
                   std::optional<int> minHeight, std::optional<int> maxHeight);
// Fills the widget's background with a colour.
QWidget *background(QWidget *content, const QColor &color);

// A text in a font and colour (the window's text colour when invalid).
QLabel *text(const QString &content, const QFont &font = Style::font(Style::TextStyle::body),
             const QColor &color = {});

// Names a widget for tests and accessibility and returns it.
template <typename W>
W *named(W *widget, const char *objectName)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

} // namespace ViewTree
