#pragma once

#include "updater/UpdaterWindow.h"

class QLabel;
class QPushButton;

// A message with one "OK" button: "up to date", an error, how an installation ended.
// acknowledged() is emitted once, when the user closes it in any way.
class UpdateAlert : public UpdaterWindow
{
    Q_OBJECT
public:
    UpdateAlert(const QString &objectName, const QString &title, const QString &message, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;

    void done(int result) override;

Q_SIGNALS:
    void acknowledged();

private:
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_ok;
    bool m_answered = false;
};
