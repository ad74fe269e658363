#pragma once

// What a benchmark that draws widgets sets up before its QApplication: Qt's offscreen
// platform unless QT_QPA_PLATFORM names another, and a private settings folder
// (XDG_CONFIG_HOME) for as long as it lives, so that nothing of the user's is read or written.
#include <QTemporaryDir>

struct WidgetBench {
    QTemporaryDir config;

    WidgetBench()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
};
