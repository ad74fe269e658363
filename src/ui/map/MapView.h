#pragma once

#include <QWidget>

class KorvaneController;

// Placeholder until the screen is built.
class MapView : public QWidget
{
    Q_OBJECT
public:
    explicit MapView(KorvaneController *ctrl, QWidget *parent = nullptr);
};
