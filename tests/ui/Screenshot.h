#pragma once

#include <QDir>
#include <QImage>
#include <QWidget>

// Saves `picture` as <name>.png in $KORVANE_SCREENSHOT_DIR when that is set; false only when
// it could not be written.
inline bool saveScreenshot(const QImage &picture, const QString &name)
{
    const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    return picture.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Saves a picture of `widget` as <name>.png in $KORVANE_SCREENSHOT_DIR when that is set.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    if (widget && !qEnvironmentVariableIsEmpty("KORVANE_SCREENSHOT_DIR"))
        saveScreenshot(widget->grab().toImage(), name);
}
