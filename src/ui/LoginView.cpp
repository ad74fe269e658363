#include "ui/LoginView.h"

LoginView::LoginView(ContentViewModel *, QWidget *parent)
    : QWidget(parent)
{
}
