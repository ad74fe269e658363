/*
 * Prints diagnostic lines to standard output as UTF-8, flushing each line straight away.
 */
#include "platform/Console.h"

#include <cstdio>

namespace Console {

void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // The flush makes each line appear even if the process ends right after.
    std::fflush(stdout);
}

void printItems(const QString &first, const QString &second)
{
    printLine(first + QLatin1Char(' ') + second);
}

} // namespace Console
