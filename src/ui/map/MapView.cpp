#include "ui/map/MapView.h"

MapView::MapView(KorvaneController *, QWidget *parent)
    : QWidget(parent)
{
}
