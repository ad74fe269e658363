#include "ui/kit/Alert.h"

#include "ui/kit/LightPalette.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

namespace {

std::optional<QString> &nextAnswer()
{
    static std::optional<QString> answer;
    return answer;
}

QList<Alert::Presented> &presentedList()
{
    static QList<Alert::Presented> list;
    return list;
}

QMessageBox::ButtonRole roleFor(Alert::Role role)
{
    switch (role) {
    case Alert::Role::cancel: return QMessageBox::RejectRole;
    case Alert::Role::destructive: return QMessageBox::DestructiveRole;
    case Alert::Role::normal: break;
    }
    return QMessageBox::AcceptRole;
}

} // namespace

Alert::Alert(QWidget *parent, const QString &title, const QString &message)
    : QMessageBox(parent ? parent->window() : nullptr)
{
    setObjectName(QStringLiteral("alert"));
    setWindowTitle(title);
    setText(title);
    setInformativeText(message);
    // Both texts may come from outside (the service's message): shown as text, never as
    // markup. The box's own format reaches only its main label.
    setTextFormat(Qt::PlainText);
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own takes no palette from the window it lies over: it takes that of the
    // screen it belongs to (light over the application's screens), else follows the desktop.
    if (const std::optional<QPalette> palette = Style::screenPalette(parent))
        setPalette(*palette);
    // The title reads as a heading and the message gets room for a sentence per line.
    if (auto *heading = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    if (auto *body = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        body->setTextFormat(Qt::PlainText);
        body->setOpenExternalLinks(false);
        body->setMinimumWidth(260);
    }
}

Alert *Alert::present(QWidget *parent, const QString &title, const QString &message,
                      const QList<Button> &buttons, std::function<void()> dismissed)
{
    Presented record{title, message, {}};
    for (const Button &b : buttons)
        record.buttons << b.text;
    presentedList().append(record);

    if (auto answer = std::exchange(nextAnswer(), std::nullopt)) {
        std::function<void()> action;
        for (const Button &b : buttons)
            if (b.text == *answer)
                action = b.action;
        QTimer::singleShot(0, [action, dismissed] {
            if (action)
                action();
            if (dismissed)
                dismissed();
        });
        return nullptr;
    }

    auto *alert = new Alert(parent, title, message);
    for (const Button &b : buttons) {
        QAbstractButton *button = alert->addButton(b.text, roleFor(b.role));
        button->setObjectName(QStringLiteral("alertButton:") + b.text);
        if (b.action)
            connect(button, &QAbstractButton::clicked, alert, b.action);
    }
    if (dismissed)
        connect(alert, &QDialog::finished, alert, [dismissed](int) { dismissed(); });
    alert->open();
    return alert;
}

void Alert::setNextAnswer(const QString &buttonText)
{
    nextAnswer() = buttonText;
}

QList<Alert::Presented> Alert::presentedAlerts()
{
    return presentedList();
}

void Alert::clearPresented()
{
    presentedList().clear();
}
