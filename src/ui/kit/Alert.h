#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

// An alert with a title, an optional message and buttons, shown window-modal over a
// window, in the palette of the screen `parent` belongs to, without a nested event loop:
// present() returns at once and the chosen button's action runs later. Tests answer alerts
// through setNextAnswer() instead of a dialog, or find the shown box by its object name
// "alert" (buttons "alertButton:<text>").
class Alert : public QMessageBox
{
    Q_OBJECT
public:
    enum class Role { normal, cancel, destructive };

    struct Button {
        QString text;
        Role role = Role::normal;
        std::function<void()> action = {};
    };

    // What was presented, for tests.
    struct Presented {
        QString title;
        QString message;
        QStringList buttons;
    };

    // Shows the alert over `parent`'s window. After the chosen button's action,
    // `dismissed` runs (the binding that presented the alert clears its flag there).
    static Alert *present(QWidget *parent, const QString &title, const QString &message,
                          const QList<Button> &buttons, std::function<void()> dismissed = {});

    // Test seam: the next alert is not shown; it is answered with the button of this text
    // on the next turn of the event loop.
    static void setNextAnswer(const QString &buttonText);
    // Every alert presented since the last call of clearPresented(), oldest first.
    static QList<Presented> presentedAlerts();
    static void clearPresented();

private:
    Alert(QWidget *parent, const QString &title, const QString &message);
};
