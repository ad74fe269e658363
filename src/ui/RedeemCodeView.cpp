#include "ui/RedeemCodeView.h"

RedeemCodeView::RedeemCodeView(KorvaneController *, QWidget *parent)
    : QWidget(parent)
{
}
