#pragma once

#include <QObject>
#include <QPointer>

class AppDelegate;
class ContentView;
class QMainWindow;
class StandardUpdaterController;
class UpdaterSettingsView;

// The application: its delegate, the one update controller of the process (started at
// once; its automatic checks wait for the content window's first frame), the content window
// with its menus, and the updater's settings window.
class KorvaneApp : public QObject
{
    Q_OBJECT
public:
    // The application's reverse-DNS identifier: its desktop entry's name, and its name on the
    // session bus.
    static QString applicationId();

    // Runs the application in an existing QApplication: start-up in order, then the event
    // loop. Returns 0 once the application quits. Only one copy runs per user and session: a
    // later launch brings the running copy's window to the front and returns at once (0, or 1
    // when the running copy did not answer).
    static int main();

    explicit KorvaneApp(QObject *parent = nullptr);
    ~KorvaneApp() override;

    AppDelegate *appDelegate() const { return m_appDelegate; }
    StandardUpdaterController *updaterController() const { return m_updaterController; }

    // Builds the scenes: the content window (shown) with its menu commands, and the
    // updater's settings window, opened from the menu.
    void body();

    QMainWindow *contentWindow() const { return m_contentWindow; }
    ContentView *contentView() const;
    // Opens (or raises) the updater's settings window.
    void showUpdaterSettings();
    // Brings the content window to the front (a later launch asked for it), restored if it was
    // minimised; `activationToken` is the later launch's, which lets the desktop focus it.
    void bringToFront(const QString &activationToken = QString());
    UpdaterSettingsView *updaterSettingsView() const;

private:
    void buildMenus();

    AppDelegate *m_appDelegate;
    StandardUpdaterController *m_updaterController;
    QMainWindow *m_contentWindow = nullptr;
    QPointer<UpdaterSettingsView> m_updaterSettings;
};
