#pragma once

#include <QObject>

// Keeps every window of the application from being maximised: each top-level widget loses
// its maximise button before it is first shown, and a window that is maximised all the
// same (a double click on its title bar, a window-manager shortcut) is set back to normal.
// Windows that open later are covered too.
class WindowZoomGuard : public QObject
{
    Q_OBJECT
public:
    explicit WindowZoomGuard(QObject *parent = nullptr);

    // Installs the guard on the running application; it lives as long as the application.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
