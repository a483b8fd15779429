#include "drivers/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "base/errors.h"

namespace quandrix {
namespace {

// Everything a handler touches is a lock-free atomic, so reading it there is safe.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

std::atomic<bool> hangup{false};
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};

constexpr int kMaxHooks = 16;
std::atomic<void (*)()> hooks[kMaxHooks];
std::atomic<int> hookCount{0};
std::mutex hookMutex;  // serialises registrations; handlers never take it

void OnHangupSignal(int) {
    const int savedErrno = errno;
    hangup.store(true);
    const int fd = wakeWrite.load();
    if (fd >= 0) {
        const char byte = 'H';
        // A full pipe already holds a wake-up; a failed write loses nothing.
        [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void OnFatalSignal(int sig) {
    RunTerminalRestoreHooks();
    // The handler was installed with SA_RESETHAND and SA_NODEFER: the action is the
    // default again and the signal is not blocked, so this ends the process as the
    // signal would have. Should it return, the faulting instruction runs again and
    // meets the default action.
    ::raise(sig);
}

void Install(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(sig, &action, nullptr);
}

// Installs handler only while the signal still has its default action, so that a handler
// someone else set on purpose (a profiler's SIGPROF, a timer library's) is kept, and so is
// a signal ignored (one the BBS set to be ignored stays so across exec). Set first and put
// back where the action it replaced was not the default: one call for the usual signal
// instead of a look and a call. The caller blocks the signal meanwhile, so none arrives
// while the handler stands in for another action (one that comes is held, then handled by
// the action put back, or dropped when that ignores it).
void InstallUnlessHandled(int sig, void (*handler)(int), int flags, bool blocked) {
    if (!blocked) {
        // Not blocked (it cannot fail, but should it): looked at first, set only if default.
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) return;
        const bool isDefault =
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        if (isDefault || current.sa_handler == handler) Install(sig, handler, flags);
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    struct sigaction previous {};
    if (::sigaction(sig, &action, &previous) != 0) return;
    const bool isDefault = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
    if (!isDefault && previous.sa_handler != handler) ::sigaction(sig, &previous, nullptr);
}

}  // namespace

void InstallDoorSignals() {
    static std::mutex installMutex;
    std::lock_guard lock(installMutex);
    if (wakeRead.load() < 0) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) ThrowErrno(errno, "cannot make signal pipe");
        wakeWrite.store(fds[1]);
        wakeRead.store(fds[0]);
    }
    Install(SIGPIPE, SIG_IGN, 0);
    // SA_RESTART: reads and writes elsewhere go on after a hangup signal; poll() is never
    // restarted, and the self-pipe wakes it in any case.
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) Install(sig, OnHangupSignal, SA_RESTART);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL}) {
        Install(sig, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
    }
    // Every other signal whose default action ends the process: the terminals are put
    // back first, whatever sent it (a CPU or file-size limit, a stray kill). Blocked while
    // their actions are set (see InstallUnlessHandled).
    constexpr int kOthers[] = {SIGTRAP, SIGSYS,    SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1,
                               SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    sigset_t others;
    sigemptyset(&others);
    for (int sig : kOthers) sigaddset(&others, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&others, sig);
    sigset_t before;
    const bool blocked = ::pthread_sigmask(SIG_BLOCK, &others, &before) == 0;
    for (int sig : kOthers) {
        InstallUnlessHandled(sig, OnFatalSignal, SA_RESETHAND | SA_NODEFER, blocked);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        InstallUnlessHandled(sig, OnFatalSignal, SA_RESETHAND | SA_NODEFER, blocked);
    }
    if (blocked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool HangupRequested() { return hangup.load(); }

int SignalWakeFd() { return wakeRead.load(); }

void AddTerminalRestoreHook(void (*hook)()) {
    std::lock_guard lock(hookMutex);
    const int count = hookCount.load();
    for (int i = 0; i < count; ++i) {
        if (hooks[i].load() == hook) return;
    }
    if (count == kMaxHooks) {
        throw Error(ErrorCode::OutOfMemory, "too many terminal restore hooks");
    }
    hooks[count].store(hook);
    hookCount.store(count + 1);  // published after the entry, so a handler never sees a gap
}

void RunTerminalRestoreHooks() {
    for (int i = hookCount.load() - 1; i >= 0; --i) {
        if (auto hook = hooks[i].load()) hook();
    }
}

}  // namespace quandrix
