#pragma once

#include <QWidget>

class QCheckBox;
class Updater;

// The updater's settings window: "Automatically check for updates" and "Automatically
// download updates", the second disabled (keeping its value) while the first is off. Both
// are read from the updater when the view is made; each change is written through.
class UpdaterSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit UpdaterSettingsView(Updater *updater, QWidget *parent = nullptr);

    bool automaticallyChecksForUpdates() const;
    bool automaticallyDownloadsUpdates() const;

private:
    Updater *m_updater;
    QCheckBox *m_checks;
    QCheckBox *m_downloads;
};
