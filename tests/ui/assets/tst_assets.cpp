/*
 * Checks the application's bundled art through AssetCatalog. Every path in the build's manifest
 * must exist under ":/assets/" and load as an image, an SVG or a named colour. Flags must be 4:3
 * pixmaps looked up by exact lower-case code, symbols must be SVG icons tinted in the requested
 * colour and reused per name and colour, and artwork must render at the requested size.
 * initTestCase empties the icon theme so that symbols come from the bundled SVGs, and the one slot
 * that installs a theme of its own restores that empty state before it returns.
 */
#include "ui/kit/AssetCatalog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The resource paths the build promises, as it wrote them for the asset builder.
QStringList requiredAssets()
{
    // The manifest sits in the build directory named by KORVANE_BINARY_DIR. If it cannot be
    // opened, the list comes back empty and the size check in the caller fails, so an unchecked
    // build cannot pass.
    QFile manifest(qEnvironmentVariable("KORVANE_BINARY_DIR") + QStringLiteral("/assets-manifest.txt"));
    if (!manifest.open(QIODevice::ReadOnly))
        return {};
    // One entry per line. SkipEmptyParts drops the empty piece left by a trailing newline and any
    // blank lines.
    QStringList entries = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return entries;
}

// Loose thresholds on near-opaque pixels, so that antialiasing and conversion drift still
// classify. For example, (200,40,50,255) is reddish and (20,40,120,255) is dark blue.
bool isReddish(QColor c) { return c.alpha() > 200 && c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool isDarkBlue(QColor c) { return c.alpha() > 200 && c.blue() > 60 && c.red() < 60 && c.green() < 80; }

} // namespace

class TstAssets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // No icon theme: symbols come from the bundled SVGs.
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName(QString());
    }

    void everyRequiredAssetIsInTheResourceAndLoads()
    {
        const QStringList entries = requiredAssets();
        // A floor rather than an exact count: a missing or truncated manifest fails here instead
        // of letting the loop below pass on nothing.
        QVERIFY2(entries.size() > 250, "the build writes the list of required assets");
        for (const QString &entry : entries) {
            const QString path = QStringLiteral(":/assets/") + entry;
            QVERIFY2(QFile::exists(path), qPrintable(entry));
            // Each kind is loaded by its own reader: PNGs must decode, SVGs must parse and colours
            // must resolve. Any other entry only has to exist.
            if (entry.endsWith(QLatin1String(".png"))) {
                QVERIFY2(!QImage(path).isNull(), qPrintable(entry));
            } else if (entry.endsWith(QLatin1String(".svg"))) {
                QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(entry));
            } else if (entry.startsWith(QLatin1String("colors/"))) {
                // mid(7) strips the 7-character "colors/" prefix, so "colors/rightPanel" is looked
                // up as "rightPanel".
                QVERIFY2(AssetCatalog::color(entry.mid(7)).isValid(), qPrintable(entry));
            }
        }
    }

    void flagsAreFourByThreeImagesByLowerCaseCode_data()
    {
        QTest::addColumn<QString>("code");
        // The rows cover plain codes, "uk" (also compared with "gb" below), the hyphenated gb-
        // subdivisions and less common codes.
        for (const char *code : {"de", "us", "gb", "uk", "eu", "gb-eng", "gb-nir", "gb-sct", "gb-wls", "xk", "um", "ai", "bz", "np"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void flagsAreFourByThreeImagesByLowerCaseCode()
    {
        QFETCH(QString, code);
        QVERIFY(AssetCatalog::hasImage(code));
        const QPixmap flag = AssetCatalog::image(code);
        QVERIFY(!flag.isNull());
        // The integer form of width:height == 4:3, with no rounding. For example, 640×480 gives
        // 1920 == 1920, while 640×481 fails.
        QCOMPARE(flag.width() * 3, flag.height() * 4);
    }

    void ukIsTheFlagOfGreatBritain()
    {
        // QPixmap has no equality operator, so both flags are turned into QImage and compared
        // pixel by pixel: "uk" must render exactly as "gb".
        QCOMPARE(AssetCatalog::image(QStringLiteral("uk")).toImage(), AssetCatalog::image(QStringLiteral("gb")).toImage());
    }

    void unknownCodesHaveNoFlag_data()
    {
        QTest::addColumn<QString>("code");
        // Lookup is exact: "DE" must have no flag although "de" has one, and a null code has none
        // either.
        QTest::newRow("placeholder") << QStringLiteral("xx");
        QTest::newRow("unassigned") << QStringLiteral("zz");
        QTest::newRow("upper case") << QStringLiteral("DE");
        QTest::newRow("empty") << QString();
    }
    void unknownCodesHaveNoFlag()
    {
        QFETCH(QString, code);
        QVERIFY(!AssetCatalog::hasImage(code));
        // A code without a flag yields a null pixmap, not some fallback picture.
        QVERIFY(AssetCatalog::image(code).isNull());
    }

    // QtSvg draws the stars of this flag wrong; the converted PNG has the canton and the stripes.
    void flagsAreDrawnByTheConverter()
    {
        const QImage us = AssetCatalog::image(QStringLiteral("us")).toImage();
        // Pixels two or three in from the edges avoid the antialiased border. The top-left one
        // falls in the blue canton, and the two right-hand ones fall in the red top and bottom
        // stripes.
        QVERIFY(isDarkBlue(us.pixelColor(2, 2)));
        QVERIFY(isReddish(us.pixelColor(us.width() - 3, 2)));
        QVERIFY(isReddish(us.pixelColor(us.width() - 3, us.height() - 3)));
    }

    void symbolsAreTintedWithTheRequestedColour_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"arrow.right", "eye.fill", "eye.slash.fill", "magnifyingglass", "xmark.circle.fill",
                                 "person.crop.circle.fill", "gearshape", "cart", "envelope",
                                 "rectangle.portrait.and.arrow.right", "rectangle.and.pencil.and.ellipsis.rtl"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void symbolsAreTintedWithTheRequestedColour()
    {
        QFETCH(QString, name);
        // A pure blue tint, so that tinted pixels can be counted by exact channel values.
        const QIcon icon = AssetCatalog::symbol(name, QColor(0, 0, 255));
        QVERIFY(!icon.isNull());
        // Of the 2304 pixels at 48×48, more than 20 must be exactly opaque pure blue. Antialiased
        // edges may differ, but the body of the glyph must carry the tint.
        const QImage image = icon.pixmap(QSize(48, 48)).toImage();
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255 && c.blue() == 255 && c.red() == 0 && c.green() == 0)
                    ++tinted;
            }
        QVERIFY2(tinted > 20, qPrintable(QString::number(tinted)));
    }

    void aColouredSymbolKeepsItsColourWhereTheDesktopThemeHasTheIcon()
    {
        // A desktop icon theme with its own (red) "edit-clear", the freedesktop name of "xmark.circle.fill".
        QTemporaryDir themes;
        // A minimal freedesktop theme "desk" on disk: one fixed 16px actions directory holding a
        // solid red edit-clear.png.
        QVERIFY(QDir().mkpath(themes.filePath(QStringLiteral("desk/16x16/actions"))));
        QFile index(themes.filePath(QStringLiteral("desk/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=desk\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(themes.filePath(QStringLiteral("desk/16x16/actions/edit-clear.png"))));
        // Restores the empty theme on every exit, including the early return of a failed check, so
        // that later slots still get the bundled SVGs.
        const auto restore = qScopeGuard([] {
            QIcon::setThemeSearchPaths({});
            QIcon::setThemeName(QString());
        });
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("desk"));
        QVERIFY(QIcon::hasThemeIcon(QStringLiteral("edit-clear")));

        // The most frequent fully opaque colour at 16×16, so that antialiased edge pixels do not
        // decide the result. best starts at 0, which is transparent and so never counted; the
        // first key seen therefore takes over. For example, 120 blue pixels against 10 edge pixels
        // yields blue.
        const auto commonest = [](const QIcon &icon) {
            const QImage image = icon.pixmap(QSize(16, 16)).toImage();
            QHash<QRgb, int> counts;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255)
                        ++counts[image.pixel(x, y)];
            QRgb best = 0;
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                if (it.value() > counts.value(best))
                    best = it.key();
            return QColor(best);
        };
        // A screen's close button is drawn in the screen's colour, not the theme's.
        QCOMPARE(commonest(AssetCatalog::symbol(QStringLiteral("xmark.circle.fill"), QColor(0, 0, 255))), QColor(0, 0, 255));
        // A menu that follows the desktop takes the theme's icon, and ours where the theme has none.
        QCOMPARE(commonest(AssetCatalog::desktopSymbol(QStringLiteral("xmark.circle.fill"), QColor(0, 0, 255))), QColor(Qt::red));
        // "desk" has no icon for gearshape, so desktopSymbol falls back to the bundled SVG tinted
        // green.
        QCOMPARE(commonest(AssetCatalog::desktopSymbol(QStringLiteral("gearshape"), QColor(0, 128, 0))), QColor(0, 128, 0));
    }

    // Every new screen asks for its symbols again (after each log-in): they are drawn once,
    // and the sizes shown are scaled once.
    void symbolsAreDrawnOncePerNameAndColour()
    {
        const QIcon first = AssetCatalog::symbol(QStringLiteral("eye.fill"), QColor(0, 0, 255));
        const QIcon again = AssetCatalog::symbol(QStringLiteral("eye.fill"), QColor(0, 0, 255));
        QVERIFY(!first.isNull());
        // The same name and colour give the same icon cache key, and the 14px pixmap keeps its key
        // across calls. A new colour or a new name gives a new key, and an unknown name gives a
        // null icon.
        QCOMPARE(again.cacheKey(), first.cacheKey());
        QCOMPARE(again.pixmap(QSize(14, 14)).cacheKey(), first.pixmap(QSize(14, 14)).cacheKey());
        QVERIFY(AssetCatalog::symbol(QStringLiteral("eye.fill"), QColor(255, 0, 0)).cacheKey() != first.cacheKey());
        QVERIFY(AssetCatalog::symbol(QStringLiteral("eye.slash.fill"), QColor(0, 0, 255)).cacheKey() != first.cacheKey());
        QVERIFY(AssetCatalog::symbol(QStringLiteral("no.such.symbol"), QColor(0, 0, 255)).isNull());
    }

    void artworkRendersAtTheRequestedSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("logo") << QStringLiteral("logo") << QSize(128, 128);
        QTest::newRow("rightBarLogo") << QStringLiteral("rightBarLogo") << QSize(240, 240);
        QTest::newRow("connectedButton") << QStringLiteral("connectedButton") << QSize(150, 150);
        QTest::newRow("connectingButton") << QStringLiteral("connectingButton") << QSize(150, 150);
        QTest::newRow("notConnectedButton") << QStringLiteral("notConnectedButton") << QSize(150, 150);
    }
    void artworkRendersAtTheRequestedSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // deviceIndependentSize divides by the device pixel ratio, so the check also holds where
        // the pixmap has more physical pixels than logical ones.
        const QPixmap pixmap = AssetCatalog::image(name, size);
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), size);
        const QImage image = pixmap.toImage();
        // An opaque centre with a transparent corner shows the artwork is drawn on a transparent
        // canvas rather than filling it.
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void buttonsAreGreenAmberAndGray()
    {
        const auto centreRing = [](const QString &name) {
            // A point on the disc between its rim and the power symbol.
            return AssetCatalog::image(name, QSize(150, 150)).toImage().pixelColor(75, 118);
        };
        const QColor connected = centreRing(QStringLiteral("connectedButton"));
        const QColor connecting = centreRing(QStringLiteral("connectingButton"));
        const QColor idle = centreRing(QStringLiteral("notConnectedButton"));
        // Green must exceed red and blue by 60 each. Amber needs strong red, middling green and
        // little blue. Gray needs red within 30 of blue and HSV saturation under 40 of 255.
        QVERIFY(connected.green() > connected.red() + 60 && connected.green() > connected.blue() + 60);
        QVERIFY(connecting.red() > 200 && connecting.green() > 100 && connecting.blue() < 60);
        QVERIFY(qAbs(idle.red() - idle.blue()) < 30 && idle.saturation() < 40);
    }

    void coloursAreTheirHexValues()
    {
        // Each named colour must equal the QColor parsed from its hex value, in every channel. An
        // unknown name yields an invalid colour.
        QCOMPARE(AssetCatalog::color(QStringLiteral("rightBarColor")), QColor(QStringLiteral("#1e4fd8")));
        QCOMPARE(AssetCatalog::color(QStringLiteral("rightPanel")), QColor(QStringLiteral("#f3f6fc")));
        QVERIFY(!AssetCatalog::color(QStringLiteral("noSuchColour")).isValid());
    }
};

QTEST_MAIN(TstAssets)
#include "tst_assets.moc"
