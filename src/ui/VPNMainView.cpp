#include "ui/VPNMainView.h"

VPNMainView::VPNMainView(ContentViewModel *, QWidget *parent)
    : QWidget(parent)
{
}
