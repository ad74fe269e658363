#pragma once

#include <QWidget>

class ContentViewModel;

// Placeholder until the screen is built.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginView(ContentViewModel *vm, QWidget *parent = nullptr);
};
