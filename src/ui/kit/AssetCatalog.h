#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The application's bundled images, colours and symbols, looked up by their asset names
// ("de", "gb-eng", "logo", "connectedButton", "rightBarColor", "eye.fill", ...). Everything
// lives in the Qt resource ":/assets/": images/<name>.png or .svg, colors/<name> (a
// "#rrggbb" text) and symbols/<name>.svg.
class AssetCatalog
{
public:
    AssetCatalog() = delete;

    // The image of that name; a null pixmap when the catalogue holds none. Artwork (an SVG,
    // also made as PNG at build time) comes at `size` (device-independent pixels) for the
    // current screen's pixel ratio: from its PNG where one is large enough, else drawn from
    // the SVG (also when `size` is empty: the drawing's own size). Other images come as they are.
    // A name with a "/" (a path, not a name) finds nothing.
    static QPixmap image(const QString &name, QSize size = {});
    static bool hasImage(const QString &name);
    // The name of the flag image of a country code: the code in lower case when that is the
    // form of a flag's name (two letters, or two letters, "-" and three, as "gb-eng"); empty
    // for anything else, so that no other image can be reached through a code.
    static QString flagName(const QString &countryCode);

    // The colour of that name; an invalid colour when the catalogue holds none.
    static QColor color(const QString &name);

    // The application's icon: the PNGs made from icons/korvane.svg at build time (no SVG
    // drawn, no icon-engine plugin loaded), else that SVG; a null icon when neither exists.
    static QIcon applicationIcon();

    // A symbol by its system symbol name, drawn in a colour the screen chose: the bundled SVG
    // tinted with `tint` (black when invalid), whatever the desktop's icon theme (whose icons
    // come in the theme's own colours). A null icon when the catalogue has no such symbol. A
    // symbol is drawn when it is first shown or measured, once per name, tint and pixel ratio;
    // later calls share that icon.
    static QIcon symbol(const QString &name, const QColor &tint = {});
    // A symbol as the desktop draws it, for places that follow the desktop (menus): the icon
    // of the user's theme under its freedesktop name where the theme has it, else the bundled
    // SVG tinted with `fallbackTint` (the colour of the text beside it).
    static QIcon desktopSymbol(const QString &name, const QColor &fallbackTint);
    // The freedesktop icon-naming name used for a symbol, empty when there is none.
    static QString themeName(const QString &symbolName);
};
