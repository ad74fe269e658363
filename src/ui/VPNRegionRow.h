#pragma once

#include <QCache>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>

// One row of the region list, painted: the country's flag fitted into a 50 x 50 frame at
// the leading edge (an empty frame when the catalogue has no flag for the code), a vertical
// divider, the country name in bold (verbatim, so the optimal region's name takes two
// lines) and the city in light weight. Every row has the same height, so a list of
// thousands of regions lays out at once.
// The texts of the rows drawn lately are kept as drawn: a new search term mostly shows
// rows that were on screen a keystroke before, and laying text out costs more than
// drawing it.
class VPNRegionRow : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int flagSide = 50;
    static constexpr int verticalInset = 4;
    static constexpr int horizontalInset = 8;
    static constexpr int spacing = 8;

    explicit VPNRegionRow(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The flag of a country code as drawn: the catalogue's flag named by the code in lower
    // case, fitted into the frame; null when there is none or the code names no flag. Looked
    // up once per code.
    QPixmap flag(const QString &countryCode, qreal devicePixelRatio) const;

    static QFont nameFont();
    static QFont cityFont();

private:
    // The name and the city drawn in `area` (the row's part right of the divider).
    static void drawTexts(QPainter *painter, const QRect &area, const QString &name, const QString &city,
                          const QColor &color, const QFont &nameFont, const QFont &cityFont);
    // The same texts drawn into a transparent image for an area of that size, cut to where
    // they ink, with the place of that cut in the area; kept for the next paints. Null when
    // the image would not fit in the cache.
    struct DrawnTexts {
        QImage image;
        QPoint offset;
    };
    const DrawnTexts *drawnTexts(QSize area, const QString &name, const QString &city, const QColor &color,
                                 qreal devicePixelRatio) const;

    mutable QHash<QString, QPixmap> m_flags;
    mutable qreal m_flagsRatio = 0;
    mutable QCache<QString, DrawnTexts> m_texts;
    mutable QFont m_textsNameFont;
    mutable QFont m_textsCityFont;
};
