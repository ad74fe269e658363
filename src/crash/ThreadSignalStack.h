#pragma once

#include <cstddef>

// The alternate signal stacks the crash handler runs on. A thread that runs off the end
// of its stack can only have its SIGSEGV handled on a stack of its own, set per thread
// with sigaltstack(); a thread without one dies with no report.
//
// prepareCurrentThread() gives the calling thread such a stack unless it has one of at
// least `size` bytes already; the stack lies above a guard page, so the handler cannot
// run off it into other memory either. It is given back when the thread ends (the stack
// it replaced, say a sanitizer's, is put back first).
//
// prepareEveryQtThread() reaches the threads started after it: Qt's tool hook on the
// creation of QObjects runs in every thread that makes one, and every QThread makes its
// event dispatcher first thing, so each QThread (the application's, the QThreadPool's,
// Qt's own network and host look-up threads) prepares itself as it starts. So does
// any other thread the first time it makes a QObject. Not reached: threads that were
// running before the call, threads that never make a QObject (GLib's and GIO's workers)
// and a QThread given its event dispatcher before it started (Qt's libproxy thread).
class ThreadSignalStack
{
public:
    ThreadSignalStack() = delete;

    // Room for the crash handler and a sanitizer's handler after it.
    static constexpr std::size_t size = 256 * 1024;

    // False when the thread has no usable alternate stack afterwards.
    static bool prepareCurrentThread();
    // False when this Qt offers no hook; threads then keep whatever stack they have.
    static bool prepareEveryQtThread();
};
