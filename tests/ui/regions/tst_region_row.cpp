/*
 * Checks that the VPNRegionRow delegate paints the same pixels when a paint is repeated and when
 * it is recorded into a QPicture and replayed. Each data row builds a one-region model and a list.
 * It takes the list's own item option, sizes the rect from sizeHint with a forced width, and
 * optionally marks it selected. It paints twice into images and once into a picture, then compares
 * the results.
 */
#include "core/controllers/RegionList.h"
#include "ui/RegionListModel.h"
#include "ui/VPNRegionRow.h"

#include <QListView>
#include <QPainter>
#include <QPicture>
#include <QtTest>

namespace {

// Only the id, the two names and the country code are set; every other field keeps its default.
VPNRegion region(qint64 id, const QString &country, const QString &city)
{
    VPNRegion r;
    r.id = id;
    r.country_name = country;
    r.city = city;
    r.country_code = QStringLiteral("ZZ"); // no flag: the texts alone
    return r;
}

// The largest difference of a colour channel between two pictures of one size.
int difference(const QImage &a, const QImage &b)
{
    // Both images are converted to RGB32 so pixel() reads the channels alike whatever the source
    // format; alpha is ignored. The loops use the first image's size, so the second must be at
    // least as large.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            // For example, p=(10,20,30) and q=(12,20,25) give channel differences 2, 0 and 5, so d
            // is 5.
            const int d = qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
            most = qMax(most, d);
        }
    }
    return most;
}

// The options a list view gives its rows.
struct List : QListView {
    // initViewItemOption is protected in the view classes, so this subclass exposes it to get the
    // same option a real list hands its rows.
    QStyleOptionViewItem rowOption() const
    {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        return option;
    }
};

} // namespace

// A region row drawn on screen keeps the texts it drew for the next paints; what it shows
// is what it draws without keeping them.
class TstRegionRow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keptTextsShowAsDrawnTexts_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("city");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<qreal>("ratio");
        // The optimal-region prefix is put before the country so the row takes its two-line form.
        const QString optimal = RegionList::optimalRegionPrefix() + QStringLiteral("Germany");
        QTest::newRow("country and city") << "France" << "Paris" << 300 << false << 1.0;
        QTest::newRow("selected") << "France" << "Paris" << 300 << true << 1.0;
        QTest::newRow("optimal region, two lines") << optimal << "Frankfurt" << 300 << false << 1.0;
        QTest::newRow("accents") << QStringLiteral("C\u00F4te d'Ivoire") << QStringLiteral("Bogot\u00E1 \u0130stanbul") << 300 << false << 1.0;
        QTest::newRow("narrow: the name wraps, the city is shortened")
            << "United States of America" << "Salt Lake City, Utah" << 190 << false << 1.0;
        // At 70 px the row is too narrow for any text.
        QTest::newRow("too narrow for any text") << "France" << "Paris" << 70 << false << 1.0;
        QTest::newRow("twice the pixels") << optimal << "Frankfurt" << 300 << true << 2.0;
    }
    void keptTextsShowAsDrawnTexts()
    {
        QFETCH(QString, country);
        QFETCH(QString, city);
        QFETCH(int, width);
        QFETCH(bool, selected);
        QFETCH(qreal, ratio);
        RegionListModel model;
        model.setRegions({region(1, country, city)});
        List list;
        list.setModel(&model);
        VPNRegionRow row;
        QStyleOptionViewItem option = list.rowOption();
        // The height comes from sizeHint; the width is then forced to the data row's value.
        option.rect = QRect(QPoint(0, 0), row.sizeHint(option, model.index(0)));
        option.rect.setWidth(width);
        if (selected)
            option.state |= QStyle::State_Selected;

        auto canvas = [&] {
            // The image holds size × ratio physical pixels but keeps the logical size, so the row
            // paints in the same coordinates at any ratio. The Base fill makes unpainted areas
            // match in every image.
            QImage image(option.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(list.palette().color(QPalette::Base));
            return image;
        };
        // On screen: drawn once, then from what was kept.
        QImage first = canvas();
        QImage again = canvas();
        // The second paint is the one expected to reuse what the first kept.
        for (QImage *image : {&first, &again}) {
            QPainter painter(image);
            row.paint(&painter, option, model.index(0));
        }
        // Recorded, then played: the texts drawn where they are.
        QPicture recorded;
        {
            QPainter painter(&recorded);
            row.paint(&painter, option, model.index(0));
        }
        QImage played = canvas();
        {
            QPainter painter(&played);
            recorded.play(&painter);
        }
        // Repeated paints must match exactly. The replayed picture may differ from the first paint
        // by at most 2 in any channel of any pixel.
        QCOMPARE(again, first);
        QVERIFY(first != canvas()); // something was drawn
        QVERIFY2(difference(first, played) <= 2, qPrintable(QString::number(difference(first, played))));
    }
};

QTEST_MAIN(TstRegionRow)
#include "tst_region_row.moc"
