#include "ui/kit/Sheet.h"

#include <QCloseEvent>
#include <QVBoxLayout>

Sheet::Sheet(QWidget *content, QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr, Qt::Sheet)
    , m_content(content)
{
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The content's minimum and maximum sizes bound the sheet.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(content);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(246, 246, 246));
    setPalette(p);
}

void Sheet::reject()
{
    Q_EMIT dismissRequested();
}

void Sheet::closeEvent(QCloseEvent *event)
{
    if (isVisible()) {
        event->ignore();
        Q_EMIT dismissRequested();
        return;
    }
    QDialog::closeEvent(event);
}
