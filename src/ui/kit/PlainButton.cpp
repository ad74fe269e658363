/*
 * A button that holds any label widget in a margin-free layout and takes its sizes from that
 * layout. Pressing dims the label with an opacity effect that releasing removes. The Return and
 * Enter shortcuts exist only while setDefaultAction is on, and updateShortcuts enables or disables
 * them on each show, hide, enabled change and reparent.
 */
#include "ui/kit/PlainButton.h"

#include "ui/kit/ButtonAccessible.h"
#include "ui/kit/PlainText.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

// The attribute keeps mouse events from the label and its children, so presses reach the button;
// taking focus from every descendant leaves the button as the only Tab stop.
void passMouseThrough(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
}

} // namespace

PlainButton::PlainButton(QWidget *label, QWidget *parent)
    : QAbstractButton(parent)
{
    ButtonAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A button's own roles (Button, ButtonText) would pass to the label's texts, which then
    // paint in the button text colour instead of their own: the label sits on the window.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setLabel(label);
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (m_label) {
            // Each press installs a new effect, and Qt deletes any earlier one on the label;
            // release installs none, which deletes it.
            auto *effect = new QGraphicsOpacityEffect(m_label);
            effect->setOpacity(0.6);
            m_label->setGraphicsEffect(effect);
        }
    });
    connect(this, &QAbstractButton::released, this, [this] {
        if (m_label)
            m_label->setGraphicsEffect(nullptr);
    });
}

void PlainButton::setLabel(QWidget *label)
{
    if (m_label == label)
        return;
    // Deleting the old label also takes it out of the layout; a null label leaves the button
    // empty.
    delete m_label;
    m_label = label;
    if (m_label) {
        passMouseThrough(m_label);
        layout()->addWidget(m_label);
    }
    updateGeometry();
}

void PlainButton::setAccessibleLabel(const QString &name)
{
    setAccessibleName(name);
    // The name may come from outside (a region's country): the tooltip shows it as it is.
    PlainText::setToolTip(this, name);
}

void PlainButton::setDefaultAction(bool on)
{
    if (on == isDefaultAction())
        return;
    if (!on) {
        delete m_returnShortcut;
        delete m_enterShortcut;
        m_returnShortcut = m_enterShortcut = nullptr;
        return;
    }
    m_returnShortcut = new QShortcut(QKeySequence(Qt::Key_Return), this);
    m_enterShortcut = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut *shortcut : {m_returnShortcut, m_enterShortcut}) {
        // WindowShortcut fires wherever focus is in the button's window; animateClick presses and
        // releases the button as a click would, emitting clicked.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (isVisible() && isEnabled())
                animateClick();
        });
    }
    updateShortcuts();
}

void PlainButton::updateShortcuts()
{
    // Only a shown button takes Return, so two default buttons of which one is hidden
    // never make the key ambiguous.
    const bool active = isVisible() && isEnabled();
    for (QShortcut *shortcut : {m_returnShortcut, m_enterShortcut})
        if (shortcut)
            shortcut->setEnabled(active);
}

bool PlainButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    // A reparent can change whether the button counts as visible, so the shortcuts are checked
    // again then.
    case QEvent::ParentChange:
        updateShortcuts();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

bool PlainButton::hitButton(const QPoint &pos) const
{
    // The whole rectangle is clickable, whatever shape the label draws.
    return rect().contains(pos);
}

QSize PlainButton::sizeHint() const
{
    return layout()->sizeHint();
}

QSize PlainButton::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void PlainButton::paintEvent(QPaintEvent *)
{
    // Unfocused, nothing is painted: the label draws everything the button shows.
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
