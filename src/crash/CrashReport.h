#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One crash report as the signal handler wrote it (see CrashHandler.h for the layout).
class CrashReport
{
public:
    struct Module {
        std::uint64_t base = 0;   // load bias
        std::uint64_t extent = 0; // end of the highest loaded segment, from the bias
        QString path;
    };

    // Files larger than this are not reports.
    static constexpr qsizetype maxSize = 512 * 1024;

    // Reads a complete report; nothing (and `why` says what is wrong) when the text is
    // not one: another header, a missing "end" (a report cut short), a malformed or
    // missing item, or an unknown signal.
    static std::optional<CrashReport> parse(const QByteArray &text, QString *why = nullptr);

    QString version;
    QDateTime time; // UTC
    int signal = 0;
    QString signalName;
    int code = 0;
    std::optional<std::uint64_t> address;
    QList<std::uint64_t> frames; // innermost first
    QList<Module> modules;

    // The module that holds `address`, if any.
    const Module *moduleAt(std::uint64_t address) const;

    // The readable report that is sent: a summary line, then one line per frame with the
    // module's file name, the offset into it and the function where the module's file
    // names it, then the modules that hold a frame. Module paths are cut to file names,
    // so no folder (a home folder, say) leaves the machine.
    QString symbolised() const;
};
