/*
 * Draws the whole button itself: the style's tool-button panel stripped of text, icon and menu
 * arrow, a focus rectangle, then icon, text and a chevron laid left to right with the same margins
 * and spacing that sizeHint adds up. The constructor registers the accessible interface before
 * anything can ask for it, and openMenuLater queues showMenu so that an accessibility caller gets
 * its answer before the menu's own loop starts.
 */
#include "ui/kit/MenuButton.h"

#include "ui/kit/ButtonAccessible.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QStyleOptionToolButton>
#include <QStylePainter>

MenuButton::MenuButton(QWidget *parent)
    : QToolButton(parent)
{
    ButtonAccessible::install();
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
}

void MenuButton::openMenuLater()
{
    // The queued call checks again when it runs: a button that was disabled, lost its menu or
    // already shows it opens nothing.
    QMetaObject::invokeMethod(this, [this] {
        if (isEnabled() && menu() && !menu()->isVisible())
            showMenu();
    }, Qt::QueuedConnection);
}

QSize MenuButton::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    // Example: a 40-pixel text with a 16 x 16 icon gives 12 + 20 + 44 + 8 = 84 wide; a button with
    // neither is 20 wide, margins and arrow only.
    const int textWidth = text().isEmpty() ? 0 : metrics.size(Qt::TextShowMnemonic, text()).width() + spacing;
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + spacing;
    return {2 * horizontalMargin + iconWidth + textWidth + arrowWidth,
            2 * verticalMargin + qMax(metrics.height(), iconSize().height())};
}

QSize MenuButton::minimumSizeHint() const
{
    // The minimum equals the hint, so layouts never squeeze the text or the arrow.
    return sizeHint();
}

void MenuButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    // The style's tool-button panel (hover, pressed), without its label or arrow.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // Without the menu features the style neither draws its own arrow nor keeps room for one.
    option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    // The focus, which a borderless tool button would not show.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    const QRect content = rect().adjusted(horizontalMargin, verticalMargin, -horizontalMargin, -verticalMargin);
    int x = content.left();
    if (!icon().isNull()) {
        const QSize side = iconSize();
        const QPixmap pixmap = icon().pixmap(side, devicePixelRatio(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(QRect(QPoint(x, content.center().y() - side.height() / 2 + 1), side), pixmap);
        x += side.width() + spacing;
    }
    if (!text().isEmpty()) {
        // "&&" shows one "&", as on any button.
        int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        const QRect textRect(x, content.top(), fontMetrics().size(Qt::TextShowMnemonic, text()).width(), content.height());
        style()->drawItemText(&painter, textRect, flags, palette(), isEnabled(), text(), QPalette::ButtonText);
        // The arrow starts one spacing after the text's last pixel, as sizeHint counts it.
        x = textRect.right() + 1 + spacing;
    }

    // The arrow: a small chevron pointing down, in the text's colour.
    const QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QPointF centre(x + arrowWidth / 2.0, content.center().y() + 1.0);
    QPainterPath chevron;
    chevron.moveTo(centre + QPointF(-arrowWidth / 2.0 + 0.5, -2.0));
    chevron.lineTo(centre + QPointF(0, 2.0));
    chevron.lineTo(centre + QPointF(arrowWidth / 2.0 - 0.5, -2.0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}
