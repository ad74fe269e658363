#pragma once

#include <QObject>

class Updater;

// Whether the updater can check for updates now, for the "Check for Updates…" command:
// false at first, then the updater's current value at once and every change it reports.
class CheckForUpdatesViewModel : public QObject
{
    Q_OBJECT
public:
    explicit CheckForUpdatesViewModel(Updater *updater, QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);

private:
    void setCanCheckForUpdates(bool value);

    bool m_canCheckForUpdates = false;
};
