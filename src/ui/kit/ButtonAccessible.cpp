/*
 * Accessibility interface for PlainButton and MenuButton. install() registers a factory that maps
 * those class names to this interface. The interface fills an empty accessible name from the
 * button's visible labels or its mnemonic-stripped text, and reports pressed, checkable and
 * checked states. Menu buttons are flagged as having a popup. It runs the press and show-menu
 * actions, deferring menu opening.
 */
#include "ui/kit/ButtonAccessible.h"

#include "ui/kit/MenuButton.h"
#include "ui/kit/PlainButton.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>

namespace {

// The label's texts in the order they were made, blanks folded, empty ones (images) left out.
QString labelText(QWidget *label)
{
    if (!label)
        return {};
    QList<QLabel *> labels;
    if (auto *own = qobject_cast<QLabel *>(label))
        labels << own;
    labels << label->findChildren<QLabel *>();
    QStringList texts;
    for (const QLabel *each : labels) {
        const QString text = each->text().simplified();
        // Hidden labels and image-only labels add nothing, so the name reads only the words on
        // screen.
        if (!text.isEmpty() && !each->isHidden())
            texts << text;
    }
    return texts.join(QLatin1Char(' '));
}

// The text a button shows: "&&" is an "&", a single "&" only marks the mnemonic.
QString shownText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An "&" is skipped and the character after it is kept. "&&Save" becomes "&Save", "&Open"
        // becomes "Open", and a trailing lone "&" is dropped.
        if (text.at(i) == QLatin1Char('&') && ++i == text.size())
            break;
        shown += text.at(i);
    }
    return shown;
}

} // namespace

void ButtonAccessible::install()
{
    // A function-local static is initialised once, so repeated install() calls register the
    // factory only once.
    static const bool installed = (QAccessible::installFactory(&ButtonAccessible::factory), true);
    Q_UNUSED(installed);
}

QAccessibleInterface *ButtonAccessible::factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("PlainButton"))
        return new ButtonAccessible(static_cast<QWidget *>(object), QAccessible::Button);
    if (className == QLatin1String("MenuButton"))
        return new ButtonAccessible(static_cast<QWidget *>(object), QAccessible::ButtonMenu);
    return nullptr;
}

ButtonAccessible::ButtonAccessible(QWidget *button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
}

PlainButton *ButtonAccessible::plainButton() const
{
    return qobject_cast<PlainButton *>(widget());
}

MenuButton *ButtonAccessible::menuButton() const
{
    return qobject_cast<MenuButton *>(widget());
}

QString ButtonAccessible::text(QAccessible::Text t) const
{
    QString text = QAccessibleWidget::text(t);
    // An accessible name set on the widget itself wins; the fallbacks apply only when the Name is
    // empty.
    if (t != QAccessible::Name || !text.isEmpty())
        return text;
    if (PlainButton *button = plainButton())
        return labelText(button->label());
    if (MenuButton *button = menuButton())
        return shownText(button->text());
    return text;
}

QAccessible::State ButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    const auto *button = static_cast<const QAbstractButton *>(widget());
    state.pressed = button->isDown();
    state.checkable = button->isCheckable();
    state.checked = button->isChecked();
    // Every MenuButton reports a popup, even one whose menu is not set.
    state.hasPopup = menuButton() != nullptr;
    return state;
}

QStringList ButtonAccessible::actionNames() const
{
    QStringList names;
    // A disabled button offers only the base class's actions.
    if (widget()->isEnabled()) {
        if (MenuButton *button = menuButton(); button && button->menu())
            names << showMenuAction();
        names << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void ButtonAccessible::doAction(const QString &actionName)
{
    const bool opens = actionName == showMenuAction() || actionName == pressAction();
    if (!opens) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    if (!widget()->isEnabled())
        return;
    // For a menu button, both the press and the show-menu action open the menu, later rather than
    // inside this call.
    if (MenuButton *button = menuButton())
        button->openMenuLater();
    else if (actionName == pressAction())
        static_cast<QAbstractButton *>(widget())->animateClick();
}
