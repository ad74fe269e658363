/*
 * Redirects file descriptor 1 to an unlinked temporary file and, when destroyed, restores a saved
 * duplicate of the original. Every step first flushes stdio so buffered output lands on the
 * correct side of each swap or read.
 */
#include "support/StdoutCapture.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    char name[] = "/tmp/korvane-stdout-XXXXXX";
    m_fileFd = ::mkstemp(name);
    ::unlink(name);
    m_savedFd = ::dup(STDOUT_FILENO);
    ::dup2(m_fileFd, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    ::dup2(m_savedFd, STDOUT_FILENO);
    ::close(m_savedFd);
    ::close(m_fileFd);
}

QString StdoutCapture::text() const
{
    std::fflush(stdout);
    QByteArray bytes;
    char buffer[4096];
    ::lseek(m_fileFd, 0, SEEK_SET);
    ssize_t n = 0;
    while ((n = ::read(m_fileFd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    return QString::fromUtf8(bytes);
}

QStringList StdoutCapture::lines() const
{
    // "a\nb\n" splits into "a", "b" and "", and the trailing empty item is dropped.
    QStringList result = text().split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

void StdoutCapture::clear()
{
    std::fflush(stdout);
    if (::ftruncate(m_fileFd, 0) != 0)
        std::abort();
    ::lseek(m_fileFd, 0, SEEK_SET);
}
