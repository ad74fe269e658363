#pragma once

#include <QString>

class QWidget;

// Text from outside the program (the service, the update feed, what the user typed) shown
// as it is wherever Qt would otherwise read it as markup or mnemonics.
namespace PlainText {

// A tooltip that shows `text` as it is. Qt renders a tooltip as rich text when it looks like
// markup; such a text is escaped into a paragraph that shows the original characters.
QString toolTip(const QString &text);

// Sets `widget`'s tooltip to `text` shown as it is, and its accessible description to the
// text itself (assistive technology would otherwise read the escaped tooltip).
void setToolTip(QWidget *widget, const QString &text);

// A button or menu text that shows every "&" of `text` instead of taking the next letter as
// its keyboard mnemonic.
QString withoutMnemonics(const QString &text);

} // namespace PlainText
