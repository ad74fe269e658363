#pragma once

#include "ui/kit/PlainButton.h"

// A sheet's close button: the gray "xmark.circle.fill" symbol, 20 x 20, named "Close" for
// assistive technology (object name "closeButton").
class CloseButton : public PlainButton
{
    Q_OBJECT
public:
    explicit CloseButton(QWidget *parent = nullptr);
};
