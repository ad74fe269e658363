#pragma once

#include <QApplication>
#include <QWidget>

// The shown top-level window (an alert, a sheet, an updater window) with this object name.
inline QWidget *shownWindow(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}
