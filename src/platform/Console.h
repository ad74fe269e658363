#pragma once

#include <QString>

// Diagnostics are plain lines on standard output, with no levels and no log file.
namespace Console {

// Writes `line` and a line feed to standard output (UTF-8) and flushes at once.
void printLine(const QString &line);

// The "two items separated by one blank" form: `first`, one blank, `second`.
void printItems(const QString &first, const QString &second);

} // namespace Console
