#pragma once

#include "core/controllers/KorvaneController.h"

#include <QStringList>

// A main controller for screen tests that records the actions a screen asks of it instead
// of running them (no connection is started, no code is sent).
class RecordingKorvaneController : public KorvaneController
{
public:
    using KorvaneController::KorvaneController;

    void doConnect() override { ++doConnects; }
    void redeemCode() override { redeemedCodes << code(); }

    int doConnects = 0;
    QStringList redeemedCodes;
};
