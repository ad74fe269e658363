#include "ui/VPNRegionsView.h"

VPNRegionsView::VPNRegionsView(KorvaneController *, QWidget *parent)
    : QWidget(parent)
{
}
