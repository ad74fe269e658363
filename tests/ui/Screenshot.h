#pragma once

#include <QDir>
#include <QWidget>

// Saves a picture of `widget` as <name>.png in $KORVANE_SCREENSHOT_DIR when that is set.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
