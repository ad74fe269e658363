#pragma once

#include "core/controllers/KorvaneController.h"

#include <QStringList>

// The real controller, with a record of the calls the region list makes. doConnect only
// records (no tunnel is started or stopped); loading the regions and the plan reaches the
// service only when `online` is set, so that a test's own list stays as it is.
class RecordingController : public KorvaneController
{
    Q_OBJECT
public:
    using KorvaneController::KorvaneController;

    QList<qint64> selected;
    int connects = 0;
    QStringList calls; // loadRegions / showCurrentSubscription, in order
    bool online = false;

    void didSelectRegion(qint64 regionId) override
    {
        selected.append(regionId);
        KorvaneController::didSelectRegion(regionId);
    }
    using KorvaneController::didSelectRegion;
    void doConnect() override { ++connects; }
    void loadRegions() override
    {
        calls.append(QStringLiteral("loadRegions"));
        if (online)
            KorvaneController::loadRegions();
    }
    void showCurrentSubscription() override
    {
        calls.append(QStringLiteral("showCurrentSubscription"));
        if (online)
            KorvaneController::showCurrentSubscription();
    }
};
