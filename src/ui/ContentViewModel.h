#pragma once

#include <QObject>

// The application window's top-level screen state: the log-in screen or the main screen.
// Lives in memory only, so every launch starts at needLogin. Every assignment is
// announced, equal value or not.
class ContentViewModel : public QObject
{
    Q_OBJECT
public:
    enum class ProgramState { needLogin, loggedIn };
    Q_ENUM(ProgramState)

    explicit ContentViewModel(QObject *parent = nullptr);

    ProgramState state() const { return m_state; }
    void setState(ProgramState state);

Q_SIGNALS:
    void stateChanged(ContentViewModel::ProgramState state);

private:
    ProgramState m_state = ProgramState::needLogin;
};
