/*
 * Measures how well the visible texts of a window stand out from what is behind them. The
 * constructor renders the window once into an image. samples walks the window's own visible,
 * enabled widgets, and textRects finds where each kind of widget draws its text. measure then
 * reads the rendered text and background colours in that area and turns them into a contrast
 * ratio. describeBelow formats the samples below a threshold as one readable line each.
 */
#include "ui/TextContrast.h"

#include "ui/VPNRegionRow.h"
#include "ui/RegionListModel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <cmath>

namespace {

// Linearises one 8-bit sRGB channel: values up to 0.04045 of full scale are linear, brighter ones
// follow the 2.4 power curve.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance from the linearised channels, weighted towards green. White gives 1 and black
// gives 0.
double luminance(const QColor &color)
{
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

// Drops mnemonic markers while keeping escaped ampersands. For example, "Save && E&xit" becomes
// "Save \x01 E&xit", then "Save \x01 Exit", then "Save & Exit".
QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QString plainText(const QLabel *label)
{
    // AutoText counts as rich only when Qt guesses markup, matching how the label itself would
    // show the text.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

QString describeWidget(const QWidget *widget)
{
    // Falls back to the class name, so widgets without an object name are still identifiable in
    // reports.
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

} // namespace

TextContrast::TextContrast(QWidget *window)
    : m_window(window)
{
    // Sized in device pixels at the member scale, so small text has enough pixels for its stroke
    // colour to appear.
    QImage picture(window->size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    // Whatever the window leaves unpainted shows as magenta.
    picture.fill(Qt::magenta);
    window->render(&picture);
    // RGB32 drops alpha, so the pixels compared below differ only in colour. The ratio is reset to
    // 1 so pixel coordinates are device pixels, and measure multiplies logical rectangles by scale
    // itself.
    m_picture = picture.convertToFormat(QImage::Format_RGB32);
    m_picture.setDevicePixelRatio(1);
}

double TextContrast::ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, each plus 0.05, so the order of arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TextContrast::Sample TextContrast::measure(const QRect &rect, const QString &text, const QString &widget) const
{
    // Starts at ratio 1 with no colours, which is what a rectangle lying wholly outside the
    // picture returns.
    Sample sample{text, widget, {}, {}, 1};
    const QRect area = QRect(rect.topLeft() * scale, rect.size() * scale).intersected(m_picture.rect());
    if (area.isEmpty())
        return sample;

    // The background: the commonest colour on the rim of the rectangle.
    QHash<QRgb, int> rim;
    // The top and bottom rows are counted in full; the loop below counts the side columns without
    // their corners, so each rim pixel is counted once.
    for (int x = area.left(); x <= area.right(); ++x) {
        ++rim[m_picture.pixel(x, area.top())];
        ++rim[m_picture.pixel(x, area.bottom())];
    }
    for (int y = area.top() + 1; y < area.bottom(); ++y) {
        ++rim[m_picture.pixel(area.left(), y)];
        ++rim[m_picture.pixel(area.right(), y)];
    }
    // Starts from any rim colour and keeps one with the highest count.
    QRgb background = rim.constBegin().key();
    for (auto it = rim.constBegin(); it != rim.constEnd(); ++it)
        if (it.value() > rim.value(background))
            background = it.key();
    sample.background = QColor(background);
    // Ink equals background until a text group is found, so a blank area reports the same colour
    // twice at ratio 1.
    sample.ink = sample.background;

    // The text: the largest group of clearly different pixels that lie in one direction from
    // the background. Inside its strokes a text has pixels of exactly its colour, so the
    // group's commonest colour is the text colour. "Clearly" leaves out the shades of a
    // gradient behind the text; a text of 4.5:1 lies far farther from its background (some
    // 150 or more apart in RGB), and one that is not found at all measures 1:1.
    QHash<int, QHash<QRgb, int>> groups;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(m_picture.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = line[x];
            const int dr = qRed(pixel) - qRed(background);
            const int dg = qGreen(pixel) - qGreen(background);
            const int db = qBlue(pixel) - qBlue(background);
            const double length = std::sqrt(double(dr * dr + dg * dg + db * db));
            // Pixels closer than 64 to the background in RGB are taken as background shading, not
            // text.
            if (length < 64)
                continue;
            // Each component of the normalised difference is rounded to one of 9 steps, 0 to 8,
            // and the key combines them in base 9. Black on white gives (-255, -255, -255) with
            // length about 441.7, so each step is round(-2.31) + 4 = 2 and the key is 182.
            const auto step = [length](int d) { return qRound(4.0 * d / length) + 4; };
            ++groups[step(dr) * 81 + step(dg) * 9 + step(db)][pixel];
        }
    }
    const auto total = [](const QHash<QRgb, int> &colours) {
        int sum = 0;
        for (int n : colours)
            sum += n;
        return sum;
    };
    // The text group is the direction with the most pixels; within it, the commonest single colour
    // is taken as the ink below.
    const QHash<QRgb, int> *textGroup = nullptr;
    int largest = 0;
    for (const QHash<QRgb, int> &colours : std::as_const(groups)) {
        const int size = total(colours);
        if (size > largest) {
            largest = size;
            textGroup = &colours;
        }
    }
    if (textGroup) {
        QRgb ink = textGroup->constBegin().key();
        for (auto it = textGroup->constBegin(); it != textGroup->constEnd(); ++it)
            if (it.value() > textGroup->value(ink))
                ink = it.key();
        sample.ink = QColor(ink);
        sample.ratio = ratio(sample.ink, sample.background);
    }
    return sample;
}

QList<QPair<QRect, QString>> TextContrast::textRects(QWidget *widget) const
{
    QStyle *style = widget->style();
    const QFontMetrics metrics = widget->fontMetrics();
    const auto textRect = [&](const QRect &within, Qt::Alignment alignment, const QString &text) {
        // A little room around the text, so that its rim is background.
        return style->itemTextRect(metrics, within, int(alignment), true, text).adjusted(-2, -1, 2, 1).intersected(widget->rect());
    };

    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        QList<QPair<QRect, QString>> rects;
        // The items' texts, right of the column of icons.
        const int iconColumn = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu) + 12;
        for (QAction *action : menu->actions())
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                rects.append({menu->actionGeometry(action).adjusted(iconColumn, 0, 0, 0), withoutMnemonic(action->text())});
        return rects;
    }
    if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
        QList<QPair<QRect, QString>> rects;
        for (QAction *action : bar->actions())
            if (action->isVisible() && action->isEnabled())
                rects.append({bar->actionGeometry(action), withoutMnemonic(action->text())});
        return rects;
    }
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        const QString text = plainText(label);
        if (text.trimmed().isEmpty())
            return {};
        const int margin = label->margin();
        const QRect contents = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        // Wrapped or rich text cannot be placed by itemTextRect on a single line, so the whole
        // contents area is measured instead. A rich label is recognised because its plain text
        // differs from its source.
        if (label->wordWrap() || text != label->text())
            return {{contents, text}};
        return {{textRect(contents, label->alignment(), text), text}};
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        const QString text = withoutMnemonic(button->text());
        if (text.trimmed().isEmpty())
            return {};
        if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The check box or radio indicator is excluded by measuring only the style's contents
            // rectangle.
            const auto element = qobject_cast<QCheckBox *>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
            return {{textRect(style->subElementRect(element, &option, button), Qt::AlignLeft | Qt::AlignVCenter, text), text}};
        }
        if (qobject_cast<QPushButton *>(button))
            return {{textRect(button->rect(), Qt::AlignCenter, text), text}};
        if (auto *tool = qobject_cast<QToolButton *>(button); tool && !tool->icon().isNull()
            && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
            // The text, right of the icon.
            return {{textRect(button->rect().adjusted(tool->iconSize().width() + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text),
                     text}};
        }
        return {{textRect(button->rect(), Qt::AlignLeft | Qt::AlignVCenter, text), text}};
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // An empty edit shows its placeholder. Otherwise displayText is used, so a password field
        // is measured by what it shows.
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
        if (text.trimmed().isEmpty())
            return {};
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
        return {{textRect(contents, edit->alignment(), text).adjusted(-2, 0, 2, 0), text}};
    }
    if (auto *view = qobject_cast<QTextEdit *>(widget)) {
        // Each run of text in one format (a link apart from the text around it), line by line.
        QList<QPair<QRect, QString>> rects;
        QTextDocument *document = view->document();
        // Maps document coordinates into widget coordinates: down to the viewport's position, and
        // back by however far the view is scrolled.
        const QPoint offset = view->viewport()->geometry().topLeft()
            - QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QPointF origin = document->documentLayout()->blockBoundingRect(block).topLeft();
            const QTextLayout *layout = block.layout();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || fragment.text().trimmed().isEmpty())
                    continue;
                const int start = fragment.position() - block.position();
                const int end = start + fragment.length();
                for (int n = 0; n < layout->lineCount(); ++n) {
                    const QTextLine line = layout->lineAt(n);
                    // Clips the fragment to one laid-out line, so a run that wraps gives one
                    // rectangle per line.
                    const int from = qMax(start, line.textStart());
                    const int to = qMin(end, line.textStart() + line.textLength());
                    if (from >= to)
                        continue;
                    const qreal left = line.cursorToX(from);
                    const QRectF run(origin.x() + left, origin.y() + line.y(), line.cursorToX(to) - left, line.height());
                    rects.append({run.toAlignedRect().translated(offset).adjusted(0, -1, 0, 1),
                                  fragment.text().mid(from - start, to - from)});
                }
            }
        }
        return rects;
    }
    // Only lists drawn by VPNRegionRow are handled, because the text offset below comes from that
    // delegate's layout.
    if (auto *list = qobject_cast<QListView *>(widget); list && qobject_cast<VPNRegionRow *>(list->itemDelegate())) {
        // Each row shown: its texts, right of the flag and the divider.
        QList<QPair<QRect, QString>> rects;
        // The text begins after the inset, the flag, two spacings and one pixel; this is
        // presumably where the delegate draws its divider.
        const int textStart = VPNRegionRow::horizontalInset + VPNRegionRow::flagSide + 2 * VPNRegionRow::spacing + 1;
        const QRect viewport = list->viewport()->rect();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QRect shown = list->visualRect(index).intersected(viewport);
            // Rows only partly scrolled into view are skipped, so their clipped text is not
            // measured.
            if (shown.height() < list->visualRect(index).height())
                continue;
            const QRect rect = shown.adjusted(textStart, 0, 0, 0);
            // The rectangle is mapped from viewport to list coordinates, since callers expect
            // widget coordinates.
            rects.append({QRect(list->viewport()->mapTo(list, rect.topLeft()), rect.size()),
                          index.data(RegionListModel::CountryNameRole).toString()});
        }
        return rects;
    }
    return {};
}

QList<TextContrast::Sample> TextContrast::samples() const
{
    QList<Sample> list;
    // The window itself is measured too, not only its descendants.
    QList<QWidget *> widgets{m_window};
    widgets += m_window->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        // Widgets of other windows (a sheet or an alert over this one) are theirs to measure.
        if (widget->window() != m_window || !widget->isVisible() || !widget->isEnabled())
            continue;
        // Restricts measuring to the part of the widget not covered by siblings or clipped by
        // parents.
        const QRect visible = widget->visibleRegion().boundingRect();
        if (visible.isEmpty())
            continue;
        for (const auto &[rect, text] : textRects(widget)) {
            const QRect shown = rect.intersected(visible);
            if (shown.isEmpty())
                continue;
            // Mapped into window coordinates, which is the space of the rendered picture.
            list.append(measure(QRect(widget->mapTo(m_window, shown.topLeft()), shown.size()), text, describeWidget(widget)));
        }
    }
    return list;
}

QString TextContrast::describeBelow(const QList<Sample> &samples, double minimum)
{
    QStringList lines;
    // Only samples below the minimum are listed; with none the result is an empty string. Texts
    // are cut to 60 characters and ratios printed with two decimals.
    for (const Sample &s : samples)
        if (s.ratio < minimum)
            lines << QStringLiteral("%1 \"%2\": %3 on %4 is %5:1")
                         .arg(s.widget, s.text.left(60), s.ink.name(), s.background.name())
                         .arg(s.ratio, 0, 'f', 2);
    return lines.join(QLatin1Char('\n'));
}
