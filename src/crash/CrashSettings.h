#pragma once

#include <QString>
#include <QUrl>

// What crash reporting does in this process: the group [CrashReporting] of the bundle
// settings (Endpoint, Enabled) and the folder where reports wait to be sent.
struct CrashSettings {
    // Reports are written and sent only when enabled; otherwise nothing is installed and
    // the reports already on disk are left alone.
    bool enabled = false;
    // Where reports are posted: an https URL, or http to a loopback address. Invalid when
    // the bundle names none or another kind; reports are then written but not sent.
    QUrl endpoint;
    // "$XDG_STATE_HOME/korvane/crashes" (with ~/.local/state when the variable is unset or
    // not an absolute path).
    QString folder;
    // The application version written into every report.
    QString version;
    // At most this many reports are in the folder at any time; the oldest go first (the
    // handler makes room before it writes, and each start tidies up).
    int maxReports = 10;

    // The settings from the loaded bundle file (BundleSettings) and the environment.
    static CrashSettings fromBundle();

    static QString defaultFolder();
    // True for an https URL with a host, or an http URL to this machine (ReplyGuard's rule),
    // without a user name or password.
    static bool isAcceptableEndpoint(const QUrl &url);
};
