#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// One row of the region list, painted: the country's flag fitted into a 50 x 50 frame at
// the leading edge (an empty frame when the catalogue has no flag for the code), a vertical
// divider, the country name in bold (verbatim, so the optimal region's name takes two
// lines) and the city in light weight. Every row has the same height, so a list of
// thousands of regions lays out at once.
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
    mutable QHash<QString, QPixmap> m_flags;
};
