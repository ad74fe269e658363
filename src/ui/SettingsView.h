#pragma once

#include <QWidget>

class KorvaneController;

// Placeholder until the screen is built.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(KorvaneController *ctrl, QWidget *parent = nullptr);
};
