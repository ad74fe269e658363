#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// How readable the texts of one window are, read from the window's own pixels.
//
// Pixels rather than palettes: what a user sees is what the style drew, with whatever was in
// force for that widget (its palette, a style sheet that takes it out of its screen's palette,
// the style's own hover and focus colours, a colour fixed in code); the palette a widget
// reports need not be the one its text was drawn with. The window is drawn at four times its
// size, so that every stroke of a text has pixels of the full text colour, not only
// antialiased edges.
//
// For one text: the background is the commonest colour on the rim of the text's rectangle.
// The text's antialiased pixels all lie between the background and the text colour, so they
// differ from the background in one direction; the largest group of pixels that share a
// direction is the text (an emoji, a flag or an icon beside it spreads over many directions).
// Inside its strokes a text has pixels of exactly its colour: the group's commonest colour is
// the text colour.
class TextContrast
{
public:
    struct Sample {
        QString text;    // what the widget shows
        QString widget;  // its object name, or class name
        QColor ink;
        QColor background;
        double ratio = 1;
    };

    // Draws `window` (a top-level widget) as it is now.
    explicit TextContrast(QWidget *window);

    // Every text that the window's visible and enabled widgets show, one sample each: labels,
    // buttons, check boxes, line edits (their text, else the placeholder), text views, the
    // rows of the region list, menu items and menu-bar entries. Disabled widgets are left
    // out: an inactive control's text has no minimum contrast.
    QList<Sample> samples() const;

    // The sample of whatever is drawn in `rect` (window coordinates).
    Sample measure(const QRect &rect, const QString &text = {}, const QString &widget = {}) const;

    // The picture the samples were read from (four times the window's size).
    const QImage &picture() const { return m_picture; }

    // WCAG 2 contrast ratio of two opaque colours, from 1 to 21.
    static double ratio(const QColor &a, const QColor &b);

    // The samples below `minimum`, one line each, for a failure message; empty when none.
    static QString describeBelow(const QList<Sample> &samples, double minimum);

    static constexpr int scale = 4;

private:
    QList<QPair<QRect, QString>> textRects(QWidget *widget) const;

    QWidget *m_window;
    QImage m_picture;
};
