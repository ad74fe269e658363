#pragma once

#include <QWidget>

class KorvaneController;

// Placeholder until the screen is built.
class RedeemCodeView : public QWidget
{
    Q_OBJECT
public:
    explicit RedeemCodeView(KorvaneController *ctrl, QWidget *parent = nullptr);
};
