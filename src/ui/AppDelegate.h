#pragma once

#include <QObject>

// The application's delegate: its one duty runs before any window is shown.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);

    // Configures crash reporting. (Desktop Linux has no automatic window tabbing to turn off.)
    void applicationWillFinishLaunching();
};
