#include "ui/kit/MenuButton.h"

#include "ui/kit/ButtonAccessible.h"

#include <QMenu>

MenuButton::MenuButton(QWidget *parent)
    : QToolButton(parent)
{
    ButtonAccessible::install();
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
}

void MenuButton::openMenuLater()
{
    QMetaObject::invokeMethod(this, [this] {
        if (isEnabled() && menu() && !menu()->isVisible())
            showMenu();
    }, Qt::QueuedConnection);
}
