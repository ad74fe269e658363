#include "ui/SettingsView.h"

SettingsView::SettingsView(KorvaneController *, QWidget *parent)
    : QWidget(parent)
{
}
