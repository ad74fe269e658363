#pragma once

#include <QAccessibleWidget>

class MenuButton;
class PlainButton;

// What assistive technology sees of the kit's own buttons, where Qt's interfaces fall short:
// - a PlainButton is a push button that its press action clicks, named by its accessible name
//   or else by the texts of its label (a link's text, a bar's caption), so that a button whose
//   text lives only in a child label still has a name;
// - a MenuButton is a menu button whose "ShowMenu" and "Press" actions both open its menu, as
//   a click does (Qt's own "ShowMenu" does nothing for a button that opens its menu at once).
class ButtonAccessible : public QAccessibleWidget
{
public:
    // Makes the kit's buttons known to QAccessible. Their constructors call it, before anything
    // asks for their interface (Qt keeps an interface once it is made).
    static void install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    ButtonAccessible(QWidget *button, QAccessible::Role role);
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    PlainButton *plainButton() const;
    MenuButton *menuButton() const;
};
