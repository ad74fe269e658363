#include "crash/ThreadSignalStack.h"

#include <QtGlobal>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

class QObject;

// Qt's table of hooks for tools (debuggers, profilers): exported by QtCore with a stable
// layout, the same since Qt 5.
extern quintptr Q_DECL_IMPORT qtHookData[];

namespace {

enum HookIndex : std::size_t {
    HookDataVersion = 0,
    HookDataSize = 1,
    QtVersion = 2,
    AddQObject = 3, // void (*)(QObject *), called by every QObject's constructor
};
using AddQObjectCallback = void (*)(QObject *);

// A thread's own stack. Trivially destructible, so it can be read until the thread's
// very end; the memory is given back by `t_release`.
struct ThreadState {
    void *mapping = nullptr;
    std::size_t mappingSize = 0;
    void *stack = nullptr;
    stack_t previous{};
    bool ready = false; // the thread has a stack of at least `size` bytes
    bool ended = false; // the thread is ending: nothing new is set up
};
thread_local ThreadState t_state;

void giveBack()
{
    ThreadState &state = t_state;
    state.ended = true;
    state.ready = false;
    if (!state.mapping)
        return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0)
        return;
    if (!(current.ss_flags & SS_DISABLE) && current.ss_sp == state.stack) {
        // Put back what was there (a sanitizer frees its own stack after this).
        stack_t restore = state.previous;
        if (restore.ss_flags & SS_DISABLE) {
            restore = stack_t{};
            restore.ss_flags = SS_DISABLE;
        } else {
            restore.ss_flags = 0;
        }
        if (::sigaltstack(&restore, nullptr) != 0)
            return; // still in use: keep the memory rather than leave a stack that is gone
    }
    ::munmap(state.mapping, state.mappingSize);
    state.mapping = nullptr;
}

struct Release {
    bool armed = false;
    ~Release()
    {
        if (armed)
            giveBack();
    }
};
thread_local Release t_release;

std::atomic<AddQObjectCallback> g_previousHook{nullptr};

void onQObjectCreated(QObject *object)
{
    ThreadSignalStack::prepareCurrentThread();
    if (const AddQObjectCallback previous = g_previousHook.load(std::memory_order_acquire))
        previous(object);
}

} // namespace

bool ThreadSignalStack::prepareCurrentThread()
{
    ThreadState &state = t_state;
    if (state.ready)
        return true;
    if (state.ended)
        return false;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0)
        return false;
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= size) {
        state.ready = true;
        return true;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t guard = pageSize > 0 ? std::size_t(pageSize) : 4096;
    const std::size_t length = guard + size;
    void *mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    // Stacks grow down: the guard page goes below.
    if (::mprotect(mapping, guard, PROT_NONE) != 0) {
        ::munmap(mapping, length);
        return false;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char *>(mapping) + guard;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, length);
        return false;
    }
    state.mapping = mapping;
    state.mappingSize = length;
    state.stack = stack.ss_sp;
    state.previous = current;
    state.ready = true;
    t_release.armed = true;
    return true;
}

bool ThreadSignalStack::prepareEveryQtThread()
{
    if (qtHookData[HookDataVersion] < 1 || qtHookData[HookDataSize] <= AddQObject || (qtHookData[QtVersion] >> 16) != 6)
        return false;
    std::atomic_ref<quintptr> hook(qtHookData[AddQObject]);
    const quintptr ours = reinterpret_cast<quintptr>(&onQObjectCreated);
    const quintptr current = hook.load();
    if (current == ours)
        return true;
    // A tool's hook that was there keeps being called, after ours.
    g_previousHook.store(reinterpret_cast<AddQObjectCallback>(current), std::memory_order_release);
    hook.store(ours);
    return true;
}
