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
    // Runs the application in an existing QApplication: start-up in order, then the event
    // loop. Returns 0 once the application quits.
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
    UpdaterSettingsView *updaterSettingsView() const;

private:
    void buildMenus();

    AppDelegate *m_appDelegate;
    StandardUpdaterController *m_updaterController;
    QMainWindow *m_contentWindow = nullptr;
    QPointer<UpdaterSettingsView> m_updaterSettings;
};
