#pragma once

#include "crash/CrashSettings.h"

#include <QObject>

class CrashReportUploader;

// Crash reporting for the whole process. The application calls configure() once, early
// at start-up (before any window shows), and never again; the rest happens by itself:
//  - the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are taken, on this
//    thread and on the threads Qt starts later, and one report per crash is written into
//    CrashSettings::folder, which never holds more than CrashSettings::maxReports
//    (see CrashHandler and ThreadSignalStack);
//  - the reports left by earlier runs are checked, bounded, symbolised and sent to the
//    endpoint alone (see CrashReportUploader) in the background; each is removed once
//    the endpoint accepted it.
// Nothing the user entered (e-mail, password, token, region) is part of a report.
class CrashReporter : public QObject
{
    Q_OBJECT
public:
    // Reads the bundle settings and the environment (CrashSettings::fromBundle()).
    static void configure();
    // The same with given settings. Only the first call in a process does anything.
    static void configure(const CrashSettings &settings);
    // The reporter made by configure(), a child of the application object; null before
    // configure(), when it found crash reporting disabled, or without an application object.
    static CrashReporter *instance();

    explicit CrashReporter(CrashSettings settings, QObject *parent = nullptr);

    const CrashSettings &settings() const { return m_settings; }

    // Takes the fatal signals. False (and one printed line) when the folder cannot be
    // made or the signals cannot be taken.
    bool installHandler();
    // Tidies the folder and starts sending what waits there, without waiting for it.
    void sendPending();
    bool isSending() const;

Q_SIGNALS:
    // Every report found by sendPending() was sent or kept for the next start.
    void sendingFinished();

private:
    CrashSettings m_settings;
    CrashReportUploader *m_uploader = nullptr;
};
