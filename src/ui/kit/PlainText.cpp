/*
 * Escapes outside text only where Qt would read it as markup, and doubles every ampersand, so
 * "A&B" becomes "A&&B" and shows one.
 */
#include "ui/kit/PlainText.h"

#include <QTextDocument>
#include <QWidget>

namespace PlainText {

QString toolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(toolTip(text));
    widget->setAccessibleDescription(text);
}

QString withoutMnemonics(const QString &text)
{
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace PlainText
