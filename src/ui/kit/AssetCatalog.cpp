#include "ui/kit/AssetCatalog.h"

#include "ui/kit/DeferredIconEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Asset names are single path elements.
bool isName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/'));
}

QString imagePath(const QString &name, const char *suffix)
{
    return QStringLiteral(":/assets/images/") + name + QLatin1String(suffix);
}

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QPixmap renderSvg(const QByteArray &svg, QSize size, qreal ratio)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    if (size.isEmpty())
        size = renderer.defaultSize();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

// PNG by name: the format is given, so that no image-format plugin is asked whether it reads it.
QImage readPng(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Artwork made as PNG at build time (<name>@<n>px.png, <name>.png at the artwork size,
// <name>@2x.png at twice it): the smallest one that is large enough for `size` at the screen's
// pixel ratio, brought to that size. A null pixmap when none is made or none is large enough,
// or when no size is asked for (the drawing's own size is only known from the SVG).
QPixmap prerenderedArtwork(const QString &name, QSize size)
{
    if (size.isEmpty())
        return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QSize target = (QSizeF(size) * ratio).toSize();
    static const QStringList suffixes{QStringLiteral("@128px.png"), QStringLiteral("@256px.png"), QStringLiteral(".png"),
                                      QStringLiteral("@2x.png")};
    for (const QString &suffix : suffixes) {
        const QString path = QStringLiteral(":/assets/images/") + name + suffix;
        if (!QFile::exists(path))
            continue;
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        const QSize side = reader.size();
        if (side.width() < target.width() || side.height() < target.height())
            continue;
        QImage image = reader.read();
        if (image.isNull())
            continue;
        if (image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }
    return {};
}

} // namespace

QPixmap AssetCatalog::image(const QString &name, QSize size)
{
    if (!isName(name))
        return {};
    const QString svgPath = imagePath(name, ".svg");
    if (!QFile::exists(svgPath)) {
        // Flags and other bitmaps: the image as it is.
        return QPixmap(imagePath(name, ".png"), "png");
    }
    if (QPixmap ready = prerenderedArtwork(name, size); !ready.isNull())
        return ready;
    const QByteArray svg = readResource(svgPath);
    if (svg.isEmpty())
        return {};
    return renderSvg(svg, size, qApp ? qApp->devicePixelRatio() : 1.0);
}

bool AssetCatalog::hasImage(const QString &name)
{
    return isName(name) && (QFile::exists(imagePath(name, ".png")) || QFile::exists(imagePath(name, ".svg")));
}

QString AssetCatalog::flagName(const QString &countryCode)
{
    const QString name = countryCode.toLower();
    const auto letters = [&](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i)
            if (name[i] < u'a' || name[i] > u'z')
                return false;
        return true;
    };
    const bool flag = (name.size() == 2 && letters(0, 2))
        || (name.size() == 6 && letters(0, 2) && name[2] == u'-' && letters(3, 3));
    return flag ? name : QString();
}

QColor AssetCatalog::color(const QString &name)
{
    const QByteArray text = readResource(QStringLiteral(":/assets/colors/") + name).trimmed();
    return text.isEmpty() ? QColor() : QColor::fromString(QString::fromLatin1(text));
}

QString AssetCatalog::themeName(const QString &symbolName)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("arrow.right"), QStringLiteral("go-next")},
        {QStringLiteral("eye.fill"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("eye.slash.fill"), QStringLiteral("view-conceal-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
        {QStringLiteral("person.crop.circle.fill"), QStringLiteral("avatar-default")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("cart"), QStringLiteral("emblem-shopping")},
        {QStringLiteral("envelope"), QStringLiteral("mail-message-new")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("system-log-out")},
        {QStringLiteral("rectangle.and.pencil.and.ellipsis.rtl"), QStringLiteral("document-edit")},
    };
    return names.value(symbolName);
}

QIcon AssetCatalog::applicationIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral(":/assets/icons/korvane-%1.png").arg(side);
        if (QFile::exists(path))
            icon.addPixmap(QPixmap::fromImage(readPng(path)));
    }
    if (icon.isNull() && QFile::exists(QStringLiteral(":/assets/icons/korvane.svg")))
        icon = QIcon(QStringLiteral(":/assets/icons/korvane.svg"));
    return icon;
}

QIcon AssetCatalog::desktopSymbol(const QString &name, const QColor &fallbackTint)
{
    const QString theme = themeName(name);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    return symbol(name, fallbackTint);
}

QIcon AssetCatalog::symbol(const QString &name, const QColor &tint)
{
    const QString svgPath = QStringLiteral(":/assets/symbols/") + name + QStringLiteral(".svg");
    if (!QFile::exists(svgPath))
        return {};
    const QColor color = tint.isValid() ? tint : QColor(Qt::black);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Each symbol is drawn once per name, colour and pixel ratio, and the icon shared: every
    // screen that shows it (a new main screen, password field or log-in screen after each
    // log-in) gets the same pixmaps, and the sizes the icon is scaled to are cached once.
    // It is drawn when first shown or measured, not when asked for.
    // The pixmaps go with the application object that they were made under.
    static QHash<QString, QIcon> drawn;
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('@') + QString::number(ratio);
    if (const auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    const auto make = [svgPath, color, ratio] {
        QByteArray svg = readResource(svgPath);
        if (svg.isEmpty())
            return QIcon();
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QIcon icon;
        for (int side : {16, 20, 24, 32, 48, 64})
            icon.addPixmap(renderSvg(svg, QSize(side, side), ratio));
        return icon;
    };
    const QIcon icon(new DeferredIconEngine(make, true));
    if (drawn.isEmpty())
        qAddPostRoutine([] { drawn.clear(); });
    drawn.insert(key, icon);
    return icon;
}
