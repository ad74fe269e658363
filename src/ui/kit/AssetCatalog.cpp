#include "ui/kit/AssetCatalog.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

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

QPixmap renderSvg(const QByteArray &svg, QSize size)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    if (size.isEmpty())
        size = renderer.defaultSize();
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

} // namespace

QPixmap AssetCatalog::image(const QString &name, QSize size)
{
    if (name.isEmpty())
        return {};
    QPixmap png(imagePath(name, ".png"));
    if (!png.isNull())
        return png;
    const QByteArray svg = readResource(imagePath(name, ".svg"));
    if (svg.isEmpty())
        return {};
    return renderSvg(svg, size);
}

bool AssetCatalog::hasImage(const QString &name)
{
    return !name.isEmpty() && (QFile::exists(imagePath(name, ".png")) || QFile::exists(imagePath(name, ".svg")));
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

QIcon AssetCatalog::symbol(const QString &name, const QColor &tint)
{
    const QString theme = themeName(name);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    QByteArray svg = readResource(QStringLiteral(":/assets/symbols/") + name + QStringLiteral(".svg"));
    if (svg.isEmpty())
        return {};
    const QColor color = tint.isValid() ? tint : QColor(Qt::black);
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QIcon icon;
    for (int side : {16, 20, 24, 32, 48, 64})
        icon.addPixmap(renderSvg(svg, QSize(side, side)));
    return icon;
}
