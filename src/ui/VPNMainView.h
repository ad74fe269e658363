#pragma once

#include <QWidget>

class ContentViewModel;

// Placeholder until the screen is built.
class VPNMainView : public QWidget
{
    Q_OBJECT
public:
    explicit VPNMainView(ContentViewModel *vm, QWidget *parent = nullptr);
};
