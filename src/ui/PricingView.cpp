#include "ui/PricingView.h"

PricingView::PricingView(KorvaneController *, QWidget *parent)
    : QWidget(parent)
{
}
