#include "ui/VPNRegionRow.h"

#include "ui/RegionListModel.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/Style.h"

#include <QApplication>
#include <QPainter>

VPNRegionRow::VPNRegionRow(QObject *parent)
    : QStyledItemDelegate(parent)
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
    const QString key = name + QLatin1Char('@') + QString::number(devicePixelRatio);
    const auto found = m_flags.constFind(key);
    if (found != m_flags.constEnd())
        return *found;
    QPixmap image = AssetCatalog::image(name, QSize(flagSide, flagSide));
    if (!image.isNull()) {
        image = image.scaled(QSize(flagSide, flagSide) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(devicePixelRatio);
    }
    m_flags.insert(key, image);
    return image;
}

QSize VPNRegionRow::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {flagSide + 2 * horizontalInset, flagSide + 2 * verticalInset};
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
    painter->setClipRect(option.rect);
    const QRect row = option.rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    // The flag, fitted into its frame at the leading edge and centred vertically.
    const QRect flagFrame(row.left(), row.center().y() - flagSide / 2, flagSide, flagSide);
    const QPixmap image = flag(index.data(RegionListModel::CountryCodeRole).toString(), painter->device()->devicePixelRatioF());
    if (!image.isNull()) {
        const QSize size = image.deviceIndependentSize().toSize();
        painter->drawPixmap(QPoint(flagFrame.left(), flagFrame.top() + (flagSide - size.height()) / 2), image);
    }

    // The divider between the flag and the texts.
    int x = flagFrame.right() + 1 + spacing;
    QColor dividerColor = textColor;
    dividerColor.setAlphaF(0.15);
    painter->fillRect(QRect(x, flagFrame.top(), 1, flagSide), dividerColor);
    x += 1 + spacing;

    const QString name = index.data(RegionListModel::CountryNameRole).toString();
    const QString city = index.data(RegionListModel::CityRole).toString();
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics cityMetrics(cityFont());
    int nameWidth = 0;
    for (const QString &line : name.split(QLatin1Char('\n')))
        nameWidth = qMax(nameWidth, nameMetrics.horizontalAdvance(line));
    const int cityWidth = cityMetrics.horizontalAdvance(city);
    const int available = qMax(0, row.right() + 1 - x);
    if (nameWidth + spacing + cityWidth > available) {
        // Too narrow for both: the city keeps up to two fifths, the name wraps in the rest.
        nameWidth = qMax(0, available - spacing - qMin(cityWidth, qMax(available * 2 / 5, available - spacing - nameWidth)));
    }

    painter->setPen(textColor);
    painter->setFont(nameFont());
    const QRect nameRect(x, row.top(), nameWidth + 1, row.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
    // The city takes the rest of the row, shortened with an ellipsis when it does not fit.
    painter->setFont(cityFont());
    const QRect cityRect(nameRect.right() + 1 + spacing, row.top(), qMax(0, row.right() - nameRect.right() - spacing), row.height());
    painter->drawText(cityRect, Qt::AlignLeft | Qt::AlignVCenter,
                      cityMetrics.elidedText(city, Qt::ElideRight, cityRect.width()));
    painter->restore();
}
