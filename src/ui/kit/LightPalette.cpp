/*
 * Builds the fixed light palette from a table of roles, each with one colour for active and
 * inactive windows and one for disabled widgets. keepLight marks a screen with a dynamic property
 * that screenPalette() looks for up the parent chain.
 */
#include "ui/kit/LightPalette.h"

#include <QWidget>

namespace Style {

namespace {

// The dynamic property keepLight sets; screenPalette tests it on each widget it walks through.
constexpr const char *keptLightProperty = "korvaneKeptLight";

} // namespace

QPalette lightPalette()
{
    struct Role {
        QPalette::ColorRole role;
        QColor active;
        QColor disabled;
    };
    const QColor window(236, 236, 236);
    const QColor text(0, 0, 0);
    const QColor dimmed(0, 0, 0, 64);
    const Role roles[] = {
        {QPalette::Window, window, window},
        {QPalette::WindowText, text, dimmed},
        {QPalette::Base, QColor(255, 255, 255), window},
        {QPalette::AlternateBase, QColor(245, 245, 245), window},
        {QPalette::ToolTipBase, QColor(255, 255, 220), QColor(255, 255, 220)},
        {QPalette::ToolTipText, text, text},
        // Dimmer than the text, still 4.5:1 on white and on the sheets' #f6f6f6.
        {QPalette::PlaceholderText, QColor(0, 0, 0, 148), QColor(0, 0, 0, 40)},
        {QPalette::Text, text, dimmed},
        {QPalette::Button, QColor(246, 246, 246), window},
        {QPalette::ButtonText, text, dimmed},
        {QPalette::BrightText, QColor(255, 255, 255), QColor(255, 255, 255)},
        {QPalette::Light, QColor(255, 255, 255), QColor(255, 255, 255)},
        {QPalette::Midlight, QColor(246, 246, 246), QColor(246, 246, 246)},
        {QPalette::Mid, QColor(184, 184, 184), QColor(184, 184, 184)},
        {QPalette::Dark, QColor(160, 160, 160), QColor(160, 160, 160)},
        {QPalette::Shadow, QColor(0, 0, 0, 96), QColor(0, 0, 0, 96)},
        {QPalette::Highlight, QColor(0, 102, 204), QColor(200, 200, 200)},
        {QPalette::HighlightedText, QColor(255, 255, 255), QColor(255, 255, 255)},
        {QPalette::Link, QColor(0, 102, 204), dimmed},
        {QPalette::LinkVisited, QColor(88, 86, 214), dimmed},
    };
    QPalette palette;
    // Inactive takes the active colours, so a window out of focus looks the same; only the
    // disabled group differs.
    for (const Role &r : roles) {
        palette.setColor(QPalette::Active, r.role, r.active);
        palette.setColor(QPalette::Inactive, r.role, r.active);
        palette.setColor(QPalette::Disabled, r.role, r.disabled);
    }
    return palette;
}

void keepLight(QWidget *screen)
{
    screen->setPalette(lightPalette());
    // Only widgets marked here are found by screenPalette; setting the light palette alone does
    // not make a widget a screen.
    screen->setProperty(keptLightProperty, true);
}

std::optional<QPalette> screenPalette(const QWidget *widget)
{
    // parentWidget() also leads from a window to the widget it lies over, so a sheet's content
    // reaches the screen under it. The nearest marked widget wins, and its current palette is
    // returned.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(keptLightProperty).toBool())
            return w->palette();
    }
    return std::nullopt;
}

} // namespace Style
