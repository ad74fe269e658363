/*
 * Sets up crash reporting at launch, before any window exists.
 */
#include "ui/AppDelegate.h"

#include "crash/CrashReporter.h"

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

void AppDelegate::applicationWillFinishLaunching()
{
    CrashReporter::configure();
}
