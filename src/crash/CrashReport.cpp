/*
 * Turns the text that the signal handler writes back into a CrashReport, and that into a readable
 * report. parse() checks the size, the closing "end" and the header. It then reads one "key value"
 * item per line between them and refuses the whole text at the first unknown key or bad value.
 * symbolised() finds each frame's module through moduleAt() and asks that module's ELF symbol
 * table for a function name; each table is loaded at most once per path.
 */
#include "crash/CrashReport.h"

#include "crash/CrashHandler.h"
#include "crash/ElfSymbolTable.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <map>

namespace {

// Accepts only "0x" followed by 1 to 16 hex digits, so the value always fits 64 bits. For example,
// "0x10" gives 16, while "0x" alone or 17 digits give nothing.
std::optional<std::uint64_t> hexValue(const QByteArray &text)
{
    if (!text.startsWith("0x") || text.size() < 3 || text.size() > 18)
        return std::nullopt;
    bool ok = false;
    const std::uint64_t value = text.mid(2).toULongLong(&ok, 16);
    return ok ? std::optional(value) : std::nullopt;
}

// Lower-case hex with no leading zeros, the same form the handler writes.
QString hexText(std::uint64_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

} // namespace

std::optional<CrashReport> CrashReport::parse(const QByteArray &text, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<CrashReport> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (text.size() > maxSize)
        return refuse(QStringLiteral("too large"));
    if (!text.endsWith("\nend\n"))
        return refuse(QStringLiteral("incomplete"));
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // the empty piece after the final line feed
    if (lines.value(0) != CrashHandler::header)
        return refuse(QStringLiteral("not a crash report"));

    CrashReport report;
    bool hasTime = false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // A line with no space becomes a key with an empty value. A repeated version, time,
        // signal, code or address replaces the earlier one, while frames and modules accumulate.
        const qsizetype blank = line.indexOf(' ');
        const QByteArray key = line.left(blank);
        const QByteArray value = blank < 0 ? QByteArray() : line.mid(blank + 1);
        const auto malformed = [&] { return refuse(QStringLiteral("malformed line %1").arg(i + 1)); };
        if (key == "version") {
            report.version = QString::fromUtf8(value);
        } else if (key == "time") {
            bool ok = false;
            const qint64 seconds = value.toLongLong(&ok);
            if (!ok || seconds <= 0)
                return malformed();
            report.time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            hasTime = true;
        } else if (key == "signal") {
            const QList<QByteArray> parts = value.split(' ');
            bool ok = false;
            report.signal = parts.value(0).toInt(&ok);
            const char *name = CrashHandler::signalName(report.signal);
            // The name must be the one signalName gives for the number, so "11 SIGSEGV" passes and
            // "11 SIGBUS" is refused, as is any number signalName does not know.
            if (!ok || parts.size() != 2 || !name || parts[1] != name)
                return malformed();
            report.signalName = QString::fromLatin1(name);
        } else if (key == "code") {
            bool ok = false;
            report.code = value.toInt(&ok);
            if (!ok)
                return malformed();
        } else if (key == "address") {
            report.address = hexValue(value);
            if (!report.address)
                return malformed();
        } else if (key == "frame") {
            const auto address = hexValue(value);
            // The handler never writes more than maxFrames frames, so one more is refused.
            if (!address || report.frames.size() >= CrashHandler::maxFrames)
                return malformed();
            report.frames.append(*address);
        } else if (key == "module") {
            const QList<QByteArray> parts = value.split(' ');
            // The path is cut from value itself rather than rejoined from parts, so spaces in the
            // path survive. For "0x1000 0x3000 /a b", pathStart is 6 + 6 + 2 = 14 and the path is
            // "/a b". An empty path is refused.
            const qsizetype pathStart = parts.value(0).size() + parts.value(1).size() + 2;
            Module module;
            const auto base = hexValue(parts.value(0));
            const auto extent = hexValue(parts.value(1));
            if (parts.size() < 3 || !base || !extent || pathStart >= value.size())
                return malformed();
            module.base = *base;
            module.extent = *extent;
            module.path = QString::fromUtf8(value.mid(pathStart));
            report.modules.append(module);
        } else {
            return malformed();
        }
    }
    // Only version, time and signal are required. Code then stays 0, and address, frames and
    // modules may be absent.
    if (report.version.isEmpty() || !hasTime || report.signalName.isEmpty())
        return refuse(QStringLiteral("an item is missing"));
    return report;
}

const CrashReport::Module *CrashReport::moduleAt(std::uint64_t address) const
{
    for (const Module &module : modules) {
        // The range is half-open, and subtracting before comparing keeps base + extent from
        // overflowing. With base 0x1000 and extent 0x3000, 0x3fff is inside and 0x4000 is not. The
        // first matching module wins.
        if (address >= module.base && address - module.base < module.extent)
            return &module;
    }
    return nullptr;
}

QString CrashReport::symbolised() const
{
    QString text = QStringLiteral("Korvane %1 ended by %2 (signal %3, code %4)").arg(version, signalName).arg(signal).arg(code);
    if (address)
        text += QStringLiteral(" at address ") + hexText(*address);
    text += QStringLiteral(" on ") + time.toString(Qt::ISODate) + QLatin1Char('\n');

    // A failed load is stored as nothing, so the same path is not tried again for later frames.
    std::map<QString, std::optional<ElfSymbolTable>> tables;
    QList<const Module *> used;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const std::uint64_t frame = frames[i];
        text += QStringLiteral("#%1 %2").arg(i).arg(hexText(frame));
        const Module *module = moduleAt(frame);
        if (module) {
            if (!used.contains(module))
                used.append(module);
            const std::uint64_t offset = frame - module->base;
            text += QLatin1Char(' ') + QFileInfo(module->path).fileName() + QLatin1Char('+') + hexText(offset);
            auto table = tables.find(module->path);
            if (table == tables.end())
                table = tables.emplace(module->path, ElfSymbolTable::load(module->path)).first;
            // Outer frames hold return addresses, just past the call: look up the call itself.
            const std::uint64_t lookup = i == 0 || offset == 0 ? offset : offset - 1;
            if (table->second) {
                if (const auto function = table->second->functionAt(lookup))
                    text += QLatin1Char(' ') + function->name + QLatin1Char('+') + hexText(function->offset + (lookup != offset));
            }
        }
        text += QLatin1Char('\n');
    }
    // Each module is listed once, in the order a frame first used it; modules that hold no frame
    // are left out.
    if (!used.isEmpty()) {
        text += QStringLiteral("Modules:\n");
        for (const Module *module : used)
            text += QStringLiteral("%1 %2 %3\n").arg(hexText(module->base), hexText(module->extent), QFileInfo(module->path).fileName());
    }
    return text;
}
