/*
 * Builds a plain-text alert with a bold title, a wrapping selectable message and an OK button that
 * is pressed by default. done() runs each time the dialog is closed, whether by OK, Escape or the
 * window's close button. It emits acknowledged() only on the first of these calls.
 */
#include "updater/UpdateAlert.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UpdateAlert::UpdateAlert(const QString &objectName, const QString &title, const QString &message, QWidget *parent)
    : UpdaterWindow(parent)
    , m_title(new QLabel(title, this))
    , m_message(new QLabel(message, this))
    , m_ok(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(objectName);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    // Plain text, so a title taken from a feed or an error is never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setWordWrap(true);
    // The message is plain text for the same reason; it can be selected so that it can be copied.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ok->setObjectName(QStringLiteral("okButton"));
    // Enter presses OK.
    m_ok->setDefault(true);

    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    // accept() ends in done(), which emits acknowledged().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("alertLayout"));
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

QString UpdateAlert::title() const { return m_title->text(); }
QString UpdateAlert::message() const { return m_message->text(); }

void UpdateAlert::done(int result)
{
    // m_answered stays true, so later calls to done() no longer emit the signal.
    const bool first = !m_answered;
    m_answered = true;
    // The base class closes the window first, so listeners react once it has closed.
    UpdaterWindow::done(result);
    if (first)
        Q_EMIT acknowledged();
}
