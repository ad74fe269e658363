#pragma once

#include "ui/ContentViewModel.h"

#include <QPointer>
#include <QWidget>

// The root of the application window: shows the log-in screen while the state is
// needLogin and the main screen once it is loggedIn. A change of state discards the screen
// that leaves, with everything it owns, and creates the other afresh; an assignment of the
// value the state already has keeps the current screen.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    explicit ContentView(QWidget *parent = nullptr);

    ContentViewModel *vm() const { return m_vm; }
    // The screen shown now (a LoginView or a VPNMainView).
    QWidget *screen() const { return m_screen; }

private:
    void present(ContentViewModel::ProgramState state);

    ContentViewModel *m_vm;
    QPointer<QWidget> m_screen;
    std::optional<ContentViewModel::ProgramState> m_shown;
};
