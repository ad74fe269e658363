#pragma once

#include <QWidget>

class KorvaneController;
class PlainButton;
class QLineEdit;

// The redeem-code sheet: one field bound to the controller's code and a "Redeem Code" button,
// also pressed by Return, that asks the controller to redeem the code and closes the sheet at
// once; the controller reports the outcome through the main screen's alert. The typed code
// lives in the controller, not here. Between WindowSize::min and WindowSize::max.
class RedeemCodeView : public QWidget
{
    Q_OBJECT
public:
    explicit RedeemCodeView(KorvaneController *ctrl, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redeem();
    void dismiss();

    KorvaneController *m_ctrl;
    QLineEdit *m_field;
    PlainButton *m_redeemButton;
};
