#include "ui/kit/Sheet.h"

#include "ui/kit/LightPalette.h"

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
    // A window of its own takes no palette from the window it lies over: it takes that of the
    // screen it shows (its content), else of the screen it lies over, with the sheets' own
    // lighter background; with neither it follows the desktop.
    std::optional<QPalette> p = Style::screenPalette(content);
    if (!p)
        p = Style::screenPalette(parent);
    if (p) {
        p->setColor(QPalette::Window, QColor(246, 246, 246));
        setPalette(*p);
    }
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
