#pragma once

#include <QWidget>

class KorvaneController;

// Placeholder until the screen is built.
class VPNRegionsView : public QWidget
{
    Q_OBJECT
public:
    explicit VPNRegionsView(KorvaneController *ctrl, QWidget *parent = nullptr);
};
