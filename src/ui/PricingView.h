#pragma once

#include <QWidget>

class KorvaneController;

// Placeholder until the screen is built.
class PricingView : public QWidget
{
    Q_OBJECT
public:
    explicit PricingView(KorvaneController *ctrl, QWidget *parent = nullptr);
};
