#include "crash/CrashHandler.h"

#include "crash/ThreadSignalStack.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <dirent.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Everything the handler reads is prepared here by install(), in static storage.
char g_folder[PATH_MAX];
char g_version[64];
char g_executable[PATH_MAX];
struct sigaction g_previous[NSIG];
std::atomic<int> g_maxReports{0};
std::atomic<bool> g_installed{false};
std::atomic<pid_t> g_handlingThread{0};

pid_t currentThread() { return pid_t(::syscall(SYS_gettid)); }

// The decimal text of `value` into `out` (at least 24 bytes).
void decimalText(char *out, std::uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    int i = 0;
    while (n)
        out[i++] = digits[--n];
    out[i] = '\0';
}

// A small output buffer on the handler's stack; writes go straight to the file.
class Writer
{
public:
    explicit Writer(int fd) : m_fd(fd) {}
    ~Writer() { flush(); }

    void text(const char *s)
    {
        while (*s)
            put(*s++);
    }
    void decimal(std::uint64_t value)
    {
        char digits[24];
        decimalText(digits, value);
        text(digits);
    }
    void signedDecimal(std::int64_t value)
    {
        if (value < 0) {
            put('-');
            decimal(std::uint64_t(0) - std::uint64_t(value));
        } else {
            decimal(std::uint64_t(value));
        }
    }
    void hex(std::uint64_t value)
    {
        text("0x");
        char digits[20];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value);
        while (n)
            put(digits[--n]);
    }
    void line(const char *s)
    {
        text(s);
        put('\n');
    }
    // A path on one line: control characters become '?', so a name cannot start a new item.
    void path(const char *s)
    {
        for (; *s; ++s)
            put(static_cast<unsigned char>(*s) < 0x20 ? '?' : *s);
    }
    void put(char c)
    {
        if (m_used == sizeof m_buffer)
            flush();
        m_buffer[m_used++] = c;
    }
    void flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buffer[1024];
    std::size_t m_used = 0;
};

// Builds a path in a fixed buffer; ok() stays false once something did not fit.
class PathBuilder
{
public:
    PathBuilder &add(const char *s)
    {
        const std::size_t length = std::strlen(s);
        if (m_length + length + 1 > sizeof m_path) {
            m_fits = false;
            return *this;
        }
        std::memcpy(m_path + m_length, s, length + 1);
        m_length += length;
        return *this;
    }
    bool ok() const { return m_fits; }
    const char *c_str() const { return m_path; }

private:
    char m_path[PATH_MAX] = {};
    std::size_t m_length = 0;
    bool m_fits = true;
};

int writeModule(dl_phdr_info *info, size_t, void *data)
{
    auto &out = *static_cast<Writer *>(data);
    std::uint64_t extent = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_vaddr + segment.p_memsz > extent)
            extent = segment.p_vaddr + segment.p_memsz;
    }
    // The executable is listed first, with no name.
    const char *name = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : g_executable;
    if (extent == 0 || !name[0])
        return 0;
    out.text("module ");
    out.hex(info->dlpi_addr);
    out.put(' ');
    out.hex(extent);
    out.put(' ');
    out.path(name);
    out.put('\n');
    return 0;
}

void writeFrames(Writer &out, void *context)
{
    unw_cursor_t cursor;
    bool ready = false;
#if defined(__x86_64__)
    // The signal's own context: the walk starts at the faulting instruction.
    ready = context && unw_init_local2(&cursor, static_cast<unw_context_t *>(context), UNW_INIT_SIGNAL_FRAME) == 0;
#else
    (void)context;
#endif
    unw_context_t here;
    if (!ready)
        ready = unw_getcontext(&here) == 0 && unw_init_local(&cursor, &here) == 0;
    if (!ready)
        return;
    for (int n = 0; n < CrashHandler::maxFrames; ++n) {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
            break;
        out.text("frame ");
        out.hex(ip);
        out.put('\n');
        if (unw_step(&cursor) <= 0)
            break;
    }
}

bool endsWith(const char *text, std::size_t length, const char *end)
{
    const std::size_t endLength = std::strlen(end);
    return length >= endLength && std::memcmp(text + length - endLength, end, endLength) == 0;
}

// A report file, complete or still being written ("<seconds>-<pid>.crash[.part]").
bool isReportName(const char *name)
{
    std::size_t length = std::strlen(name);
    if (endsWith(name, length, CrashHandler::partialSuffix))
        length -= std::strlen(CrashHandler::partialSuffix);
    return endsWith(name, length, CrashHandler::suffix);
}

// Which report is older: by the time in the name, then by the time written, then by name.
struct Age {
    std::uint64_t seconds = 0; // from the name; 0 when it starts with no digits
    timespec written{};
    char name[256] = {};
};

bool isOlder(const Age &a, const Age &b)
{
    if (a.seconds != b.seconds)
        return a.seconds < b.seconds;
    if (a.written.tv_sec != b.written.tv_sec)
        return a.written.tv_sec < b.written.tv_sec;
    if (a.written.tv_nsec != b.written.tv_nsec)
        return a.written.tv_nsec < b.written.tv_nsec;
    return std::strcmp(a.name, b.name) < 0;
}

// Counts the report files in the folder and finds the oldest; false when the folder
// cannot be read.
bool surveyReports(int folder, int &count, Age &oldest)
{
    count = 0;
    if (::lseek(folder, 0, SEEK_SET) != 0)
        return false;
    alignas(8) char entries[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (long offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + offset);
            offset += entry->d_reclen;
            if (!isReportName(entry->d_name) || std::strlen(entry->d_name) >= sizeof oldest.name)
                continue;
            struct stat status{};
            if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
                continue;
            Age age;
            for (int i = 0; i < 19 && entry->d_name[i] >= '0' && entry->d_name[i] <= '9'; ++i)
                age.seconds = age.seconds * 10 + std::uint64_t(entry->d_name[i] - '0');
            age.written = status.st_mtim;
            std::strcpy(age.name, entry->d_name);
            if (count == 0 || isOlder(age, oldest))
                oldest = age;
            ++count;
        }
    }
}

// Removes the oldest reports until one more leaves at most g_maxReports in the folder,
// so that the bound holds at every moment, not only once the next start has tidied up.
void makeRoom()
{
    const int folder = ::open(g_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    int count = 0;
    Age oldest;
    while (surveyReports(folder, count, oldest) && count >= g_maxReports) {
        if (::unlinkat(folder, oldest.name, 0) != 0)
            break;
    }
    ::close(folder);
}

void writeReport(int signal, const siginfo_t *info, void *context)
{
    if (g_maxReports < 1)
        return;
    makeRoom();

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char seconds[24], pid[24];
    decimalText(seconds, std::uint64_t(now.tv_sec));
    decimalText(pid, std::uint64_t(::getpid()));

    PathBuilder name;
    name.add(g_folder).add("/").add(seconds).add("-").add(pid).add(CrashHandler::suffix);
    PathBuilder partial;
    partial.add(name.c_str()).add(CrashHandler::partialSuffix);
    if (!name.ok() || !partial.ok())
        return;
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    {
        Writer out(fd);
        out.line(CrashHandler::header);
        out.text("version ");
        out.line(g_version);
        out.text("time ");
        out.decimal(std::uint64_t(now.tv_sec));
        out.text("\nsignal ");
        out.decimal(std::uint64_t(signal));
        out.put(' ');
        out.line(CrashHandler::signalName(signal));
        if (info) {
            out.text("code ");
            out.signedDecimal(info->si_code);
            out.put('\n');
            if (signal != SIGABRT && info->si_code > 0) {
                out.text("address ");
                out.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
                out.put('\n');
            }
        }
        out.flush();
        writeFrames(out, context);
        out.flush();
        dl_iterate_phdr(writeModule, &out);
        out.line("end");
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(partial.c_str(), name.c_str());
}

void restorePrevious()
{
    for (const int signal : CrashHandler::fatalSignals)
        ::sigaction(signal, &g_previous[signal], nullptr);
    g_installed = false;
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const pid_t self = currentThread();
    pid_t owner = 0;
    if (g_handlingThread.compare_exchange_strong(owner, self)) {
        writeReport(signal, info, context);
    } else if (owner != self) {
        // Another thread is writing its report and will end the process; give it time.
        const timespec pause{0, 10 * 1000 * 1000};
        for (int i = 0; i < 300; ++i)
            ::nanosleep(&pause, nullptr);
    }
    restorePrevious();
    errno = savedErrno;
    // A fault comes back when the instruction runs again, now under the previous
    // disposition, with its own details. A signal that was sent (abort(), kill) must be
    // sent again; it is blocked until this handler returns.
    if (!info || info->si_code <= 0 || signal == SIGABRT)
        ::syscall(SYS_tgkill, ::getpid(), self, signal);
}

// libunwind reads the unwind tables on first use; do that now rather than in the handler.
void warmUnwinder()
{
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
        for (int n = 0; n < 4 && unw_step(&cursor) > 0; ++n) {
        }
    }
}

} // namespace

bool CrashHandler::install(const QByteArray &folder, const QByteArray &version, int maxReports)
{
    if (folder.isEmpty() || std::size_t(folder.size()) + 64 >= sizeof g_folder)
        return false;
    if (g_executable[0] == '\0') {
        const ssize_t n = ::readlink("/proc/self/exe", g_executable, sizeof g_executable - 1);
        g_executable[n > 0 ? n : 0] = '\0';
    }
    // The handler may run while these are replaced; a report written during that instant
    // may name a mix of old and new, which is harmless.
    std::memcpy(g_folder, folder.constData(), std::size_t(folder.size()));
    g_folder[folder.size()] = '\0';
    const std::size_t versionLength = std::min(std::size_t(version.size()), sizeof g_version - 1);
    std::memcpy(g_version, version.constData(), versionLength);
    g_version[versionLength] = '\0';
    for (char &c : g_version) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    g_maxReports = maxReports;
    if (g_installed)
        return true;

    warmUnwinder();
    if (!ThreadSignalStack::prepareCurrentThread())
        return false;
    ThreadSignalStack::prepareEveryQtThread();
    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        if (::sigaction(fatalSignals[i], &action, &g_previous[fatalSignals[i]]) != 0) {
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(fatalSignals[j], &g_previous[fatalSignals[j]], nullptr);
            return false;
        }
    }
    g_handlingThread = 0;
    g_installed = true;
    return true;
}

bool CrashHandler::isInstalled() { return g_installed; }

const char *CrashHandler::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
    }
}
