// korvane-crash-helper: configures crash reporting from a bundle file, then either crashes
// or waits until the reports of earlier runs are handled.
//
//   korvane-crash-helper BUNDLE crash segv|bus|ill|fpe|abort|overflow|thread-overflow|pool-overflow
//                        [--previous-handler] [SECRET]
//   korvane-crash-helper BUNDLE start
//
// thread-overflow runs off the stack of a QThread started after crash reporting was
// configured, pool-overflow off the stack of a QThreadPool thread; the others crash on the
// main thread.
//
// --previous-handler takes the fatal signals before crash reporting does, with a handler
// that prints "previous handler N" and ends the process with status 42. SECRET (and the
// environment variable KORVANE_TEST_SECRET) are kept in memory while the process crashes.

#include "core/network/BundleSettings.h"
#include "crash/CrashHandler.h"
#include "crash/CrashReporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The faults are real ones: the sanitizers must not turn them into their own reports first.
#define KORVANE_UNCHECKED __attribute__((noinline, no_sanitize("address", "undefined")))

KORVANE_UNCHECKED void crashBySegmentationFault()
{
    *reinterpret_cast<volatile int *>(0x10) = 1;
}

KORVANE_UNCHECKED void crashByBusError()
{
    char path[] = "/tmp/korvane-crash-helper-XXXXXX";
    const int fd = ::mkstemp(path);
    ::unlink(path);
    // A mapping past the end of an empty file: touching it raises SIGBUS.
    auto *page = static_cast<volatile char *>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED)
        std::abort();
    (void)page[0];
}

KORVANE_UNCHECKED void crashByIllegalInstruction()
{
    __builtin_trap();
}

KORVANE_UNCHECKED void crashByDivisionByZero()
{
    // Both operands unknown to the compiler, so a real division instruction runs.
    volatile int dividend = 1;
    volatile int zero = 0;
    volatile int result = dividend / zero;
    (void)result;
}

// Deep enough to run off the end of the stack: the handler must work on a stack of its own.
KORVANE_UNCHECKED int crashByStackOverflow(volatile char *previous, unsigned depth)
{
    if (depth == 0)
        return 0;
    volatile char frame[1024];
    frame[0] = char(previous ? previous[0] + 1 : 0);
    return crashByStackOverflow(frame, depth - 1) + frame[0];
}

// Runs the overflow on `thread`, or on a thread of the global pool when null, and waits.
void overflowOnAWorker(QThread *thread)
{
    if (thread) {
        thread->start();
        thread->wait();
        delete thread;
    } else {
        QThreadPool::globalInstance()->start([] { crashByStackOverflow(nullptr, ~0u); });
        QThreadPool::globalInstance()->waitForDone();
    }
}

KORVANE_UNCHECKED void crashByAbort()
{
    std::abort();
}

void previousHandler(int signal)
{
    char text[] = "previous handler 00\n";
    char *end = text + 17;
    if (signal >= 10)
        *end++ = char('0' + signal / 10);
    *end++ = char('0' + signal % 10);
    *end++ = '\n';
    (void)!::write(STDOUT_FILENO, text, std::size_t(end - text));
    ::_exit(42);
}

int usage()
{
    std::fprintf(stderr, "usage: korvane-crash-helper BUNDLE crash segv|bus|ill|fpe|abort|overflow|thread-overflow|pool-overflow\n"
                         "                            [--previous-handler] [SECRET]\n"
                         "       korvane-crash-helper BUNDLE start\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || !BundleSettings::load(QString::fromLocal8Bit(argv[1])))
        return usage();
    const std::string command = argv[2];

    if (command == "start") {
        CrashReporter::configure();
        CrashReporter *reporter = CrashReporter::instance();
        if (reporter && reporter->isSending()) {
            QEventLoop loop;
            QObject::connect(reporter, &CrashReporter::sendingFinished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
            if (loop.exec() != 0)
                return 3;
        }
        std::puts("started");
        return 0;
    }
    if (command != "crash" || argc < 4)
        return usage();
    const std::string how = argv[3];
    bool withPrevious = false;
    std::string secret;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--previous-handler") == 0)
            withPrevious = true;
        else
            secret = argv[i];
    }
    if (withPrevious) {
        for (const int signal : CrashHandler::fatalSignals)
            std::signal(signal, previousHandler);
    }
    CrashReporter::configure();
    if (!CrashHandler::isInstalled()) {
        std::puts("crash reporting not installed");
        std::fflush(stdout);
    }

    // Secrets in the heap, on the stack and in the environment while the process dies.
    const std::string heapCopy = secret + "|" + (std::getenv("KORVANE_TEST_SECRET") ? std::getenv("KORVANE_TEST_SECRET") : "");
    char stackCopy[256] = {};
    std::strncpy(stackCopy, heapCopy.c_str(), sizeof stackCopy - 1);
    asm volatile("" : : "r"(stackCopy), "r"(heapCopy.c_str()) : "memory");

    if (how == "segv")
        crashBySegmentationFault();
    else if (how == "bus")
        crashByBusError();
    else if (how == "ill")
        crashByIllegalInstruction();
    else if (how == "fpe")
        crashByDivisionByZero();
    else if (how == "abort")
        crashByAbort();
    else if (how == "overflow")
        crashByStackOverflow(nullptr, ~0u);
    else if (how == "thread-overflow")
        overflowOnAWorker(QThread::create([] { crashByStackOverflow(nullptr, ~0u); }));
    else if (how == "pool-overflow")
        overflowOnAWorker(nullptr);
    else
        return usage();
    std::puts("still alive");
    return 1;
}
