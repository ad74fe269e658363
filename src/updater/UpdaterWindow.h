#pragma once

#include <QDialog>

// The base of the updater's windows: a dialog with a title bar and a close button but no
// maximise or minimise button, deleted when closed.
class UpdaterWindow : public QDialog
{
    Q_OBJECT
public:
    explicit UpdaterWindow(QWidget *parent = nullptr);

    static constexpr Qt::WindowFlags windowFlags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
};
