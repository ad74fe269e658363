#pragma once

#include <QString>
#include <QStringList>

// Redirects the process's standard output (file descriptor 1) into a temporary
// file for its lifetime, so a test can read exactly the lines the code printed.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything printed since construction (or the last clear), as UTF-8 text.
    QString text() const;
    // The printed lines, without the final empty line.
    QStringList lines() const;
    void clear();

private:
    int m_savedFd = -1;
    int m_fileFd = -1;
};
