/*
 * Item delegate that paints a region row: the style's background, a cached flag pixmap, a divider,
 * then the name and city texts. The texts are drawn directly with drawTexts, or, on a raster
 * device with at most a translation, rendered once into a cropped image. That image is kept in a
 * QCache bounded by bytes, keyed by the texts, the area, the pixel ratio and the colour, and
 * copied onto the row on later paints. Both caches are mutable so the const paint path can fill
 * them. Each cache is dropped whole when its inputs change: the flag cache on a new device pixel
 * ratio, the text cache on a new name or city font.
 */
#include "ui/VPNRegionRow.h"

#include "ui/RegionListModel.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/Style.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>

namespace {

// Enough for the texts of a few screens of rows.
constexpr qsizetype textsCacheBytes = 768 * 1024;
// The canvas extends 4 logical pixels beyond the area on every side.
constexpr int textsMargin = 4;

} // namespace

VPNRegionRow::VPNRegionRow(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_texts(textsCacheBytes)
{
}

QFont VPNRegionRow::nameFont()
{
    return Style::font(Style::TextStyle::body, QFont::Bold);
}

QFont VPNRegionRow::cityFont()
{
    return Style::font(Style::TextStyle::body, QFont::Light);
}

QPixmap VPNRegionRow::flag(const QString &countryCode, qreal devicePixelRatio) const
{
    // Only a flag's name reaches the catalogue: a code such as "../symbols/cart" or "LOGO"
    // shows no flag, not another image.
    const QString name = AssetCatalog::flagName(countryCode);
    if (name.isEmpty())
        return {};
    // Only one ratio is cached at a time, so a window moving between screens with different ratios
    // rebuilds its flags.
    if (devicePixelRatio != m_flagsRatio) {
        m_flags.clear();
        m_flagsRatio = devicePixelRatio;
    }
    const auto found = m_flags.constFind(name);
    if (found != m_flags.constEnd())
        return *found;
    // A null image is cached as well, so a missing flag is not looked up again.
    QPixmap image = AssetCatalog::image(name, QSize(flagSide, flagSide));
    if (!image.isNull()) {
        // The flag is scaled to device pixels; at ratio 2 a flag fits 100 x 100 device pixels and
        // still draws as 50 x 50 logical pixels.
        image = image.scaled(QSize(flagSide, flagSide) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(devicePixelRatio);
    }
    m_flags.insert(name, image);
    return image;
}

QSize VPNRegionRow::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row hints 66 x 58: the 50-pixel flag plus 8 on each side across, and plus 4 above and
    // below.
    return {flagSide + 2 * horizontalInset, flagSide + 2 * verticalInset};
}

void VPNRegionRow::drawTexts(QPainter *painter, const QRect &area, const QString &name, const QString &city,
                             const QColor &color, const QFont &nameFont, const QFont &cityFont)
{
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics cityMetrics(cityFont);
    int nameWidth = 0;
    // The name is measured by its widest line, since it may hold two lines.
    for (const QString &line : name.split(QLatin1Char('\n')))
        nameWidth = qMax(nameWidth, nameMetrics.horizontalAdvance(line));
    const int cityWidth = cityMetrics.horizontalAdvance(city);
    const int available = area.width();
    if (nameWidth + spacing + cityWidth > available) {
        // Too narrow for both: the city keeps up to two fifths, the name wraps in the rest.
        nameWidth = qMax(0, available - spacing - qMin(cityWidth, qMax(available * 2 / 5, available - spacing - nameWidth)));
    }

    painter->setPen(color);
    painter->setFont(nameFont);
    const QRect nameRect(area.left(), area.top(), nameWidth + 1, area.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
    // The city takes the rest of the row, shortened with an ellipsis when it does not fit.
    painter->setFont(cityFont);
    const QRect cityRect(nameRect.right() + 1 + spacing, area.top(), qMax(0, area.right() - nameRect.right() - spacing),
                         area.height());
    painter->drawText(cityRect, Qt::AlignLeft | Qt::AlignVCenter, cityMetrics.elidedText(city, Qt::ElideRight, cityRect.width()));
}

const VPNRegionRow::DrawnTexts *VPNRegionRow::drawnTexts(QSize area, const QString &name, const QString &city,
                                                        const QColor &color, qreal devicePixelRatio) const
{
    const QFont currentNameFont = nameFont();
    const QFont currentCityFont = cityFont();
    // The fonts are compared on every call, because a style or font change would otherwise serve
    // images drawn in the old fonts.
    if (currentNameFont != m_textsNameFont || currentCityFont != m_textsCityFont) {
        m_texts.clear();
        m_textsNameFont = currentNameFont;
        m_textsCityFont = currentCityFont;
    }
    // Each text with its length before it: no two pairs of texts make one key.
    const QString key = QString::number(name.size()) + QLatin1Char(':') + name + QString::number(city.size())
        + QLatin1Char(':') + city + QString::number(area.width()) + QLatin1Char('x') + QString::number(area.height())
        + QLatin1Char('@') + QString::number(qRound(devicePixelRatio * 100)) + QLatin1Char('#')
        + QString::number(color.rgba(), 16);
    if (const DrawnTexts *found = m_texts.object(key))
        return found;

    // A margin around the area keeps what a glyph inks beyond its advance.
    const QRect canvasRect = QRect(QPoint(0, 0), area).adjusted(-textsMargin, -textsMargin, textsMargin, textsMargin);
    // The canvas is sized in device pixels; an area of 200 x 58 at ratio 2 gives 208 x 66 logical
    // pixels, which is 416 x 132 device pixels.
    QImage canvas(canvasRect.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // The translation puts the area's origin at the margin inside the canvas.
        painter.translate(-canvasRect.topLeft());
        drawTexts(&painter, QRect(QPoint(0, 0), area), name, city, color, currentNameFont, currentCityFont);
    }

    // Only the part with ink is kept, in whole logical pixels (where the ratio is whole).
    QRect ink;
    // Each scanline contributes its first and last non-transparent pixel; the union of these spans
    // is the ink's bounding box in device pixels.
    for (int y = 0; y < canvas.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        int first = 0;
        while (first < canvas.width() && qAlpha(line[first]) == 0)
            ++first;
        if (first == canvas.width())
            continue;
        int last = canvas.width() - 1;
        while (qAlpha(line[last]) == 0)
            --last;
        ink |= QRect(QPoint(first, y), QPoint(last, y));
    }
    auto *drawn = new DrawnTexts;
    const int ratio = int(devicePixelRatio);
    if (ink.isEmpty()) {
        drawn->image = QImage();
    } else if (ratio == devicePixelRatio) {
        // Integer division snaps the box outward to whole logical pixels. For example, at ratio 2,
        // ink from device x 7 to 101 becomes logical 3 to 50 and is copied from device 6 to 101.
        const QRect logical(QPoint(ink.left() / ratio, ink.top() / ratio), QPoint(ink.right() / ratio, ink.bottom() / ratio));
        drawn->image = canvas.copy(QRect(logical.topLeft() * ratio, logical.size() * ratio));
        drawn->image.setDevicePixelRatio(devicePixelRatio);
        // Adding the canvas origin, which is -4,-4, maps the cut back into area coordinates.
        drawn->offset = logical.topLeft() + canvasRect.topLeft();
    } else {
        // At a fractional ratio the whole canvas is kept uncropped, so no rounding can shift the
        // ink.
        drawn->image = canvas;
        drawn->offset = canvasRect.topLeft();
    }
    // The cost is the image's size in bytes, with a minimum of 1 for an empty image. QCache
    // rejects and deletes an entry costing more than the whole cache.
    if (!m_texts.insert(key, drawn, qMax<qsizetype>(1, drawn->image.sizeInBytes())))
        return nullptr; // larger than the whole cache: drawn directly
    // The cache now owns the entry; the pointer stays usable only until a later insert evicts it,
    // which is why paint uses it at once.
    return m_texts.object(key);
}

void VPNRegionRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The row's background: selection and hover as the style draws them.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    painter->save();
    // The clip keeps glyph overhang and the canvas margins inside this row.
    painter->setClipRect(option.rect);
    const QRect row = option.rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The painter device's ratio selects which cached flags and text images are used.
    const qreal ratio = painter->device()->devicePixelRatioF();

    // The flag, fitted into its frame at the leading edge and centred vertically.
    const QRect flagFrame(row.left(), row.center().y() - flagSide / 2, flagSide, flagSide);
    const QPixmap image = flag(index.data(RegionListModel::CountryCodeRole).toString(), ratio);
    if (!image.isNull()) {
        const QSize size = image.deviceIndependentSize().toSize();
        // A flag shorter than its frame is centred vertically; a 50 x 25 flag, for example, is
        // drawn 12 pixels down.
        painter->drawPixmap(QPoint(flagFrame.left(), flagFrame.top() + (flagSide - size.height()) / 2), image);
    }

    // The divider between the flag and the texts.
    int x = flagFrame.right() + 1 + spacing;
    QColor dividerColor = textColor;
    dividerColor.setAlphaF(0.15);
    painter->fillRect(QRect(x, flagFrame.top(), 1, flagSide), dividerColor);
    x += 1 + spacing;

    const QRect texts(x, row.top(), qMax(0, row.right() + 1 - x), row.height());
    const QString name = index.data(RegionListModel::CountryNameRole).toString();
    const QString city = index.data(RegionListModel::CityRole).toString();
    // The cached images are in device pixels, so they are used only on a raster engine with at
    // most a translation; scaled or rotated painters and other engines draw the texts directly.
    const bool onScreen = painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster
        && painter->transform().type() <= QTransform::TxTranslate;
    const DrawnTexts *drawn = onScreen && !texts.isEmpty() ? drawnTexts(texts.size(), name, city, textColor, ratio) : nullptr;
    if (drawn) {
        // A text image cut to nothing means the texts ink nothing, so nothing is drawn.
        if (!drawn->image.isNull())
            painter->drawImage(texts.topLeft() + drawn->offset, drawn->image);
    } else {
        drawTexts(painter, texts, name, city, textColor, nameFont(), cityFont());
    }
    painter->restore();
}
