#pragma once

#include <QByteArray>

#include <array>
#include <csignal>

// The part of crash reporting that runs inside a dying process. install() prepares
// everything that needs memory (the folder, the version text, the executable's path,
// alternate signal stacks for this thread and the threads started later (see
// ThreadSignalStack), a first walk of libunwind) and takes the fatal signals.
// On one of them the handler writes a single report file with async-signal-safe calls
// only, puts back the dispositions it found and lets the signal take its course again,
// so a previous handler (a sanitizer's, say) or the system's core handling still sees it.
// Before it writes, it removes the oldest report files until the new one keeps the folder
// within its bound, so a crash loop never piles up more reports than the bound.
//
// A report is plain text, one item a line, readable and writable by its owner only
// (mode 0600), written as "<name>.part" and renamed to "<seconds>-<pid>.crash" once
// complete:
//
//   korvane-crash-report 1
//   version 1.0.0
//   time 1765558131            (seconds since the epoch, UTC)
//   signal 11 SIGSEGV
//   code 1                     (si_code)
//   address 0x10               (si_addr; faults only)
//   frame 0x55d0c3a1b2c4       (innermost first, at most maxFrames)
//   module 0x55d0c3a00000 0x3000 /path/of/the/object   (load bias, extent, path)
//   end
//
// It holds no memory contents, no environment and no arguments: nothing the user typed.
class CrashHandler
{
public:
    CrashHandler() = delete;

    static constexpr std::array<int, 5> fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    static constexpr int maxFrames = 128;
    static constexpr const char *header = "korvane-crash-report 1";
    static constexpr const char *suffix = ".crash";
    static constexpr const char *partialSuffix = ".part";

    // Takes the fatal signals; reports go into `folder`, which must exist, and it holds at
    // most `maxReports` report files (complete or not) at any time. Calling it again only
    // updates the folder, version and bound. False when a path is too long, this thread
    // gets no alternate stack or a signal could not be taken (any taken ones are given back).
    static bool install(const QByteArray &folder, const QByteArray &version, int maxReports);
    static bool isInstalled();

    // "SIGSEGV" and so on; nullptr for other numbers.
    static const char *signalName(int signal);
};
