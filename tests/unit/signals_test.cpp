// The door's signal handlers change the whole process, so each test installs them in a
// child process of its own (a gtest death test) and reports back by its exit.
#include "drivers/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "drivers/fd_line.h"
#include "drivers/poll_wait.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Ends the child: exit code 0 when ok, else 1 with the reason on stderr.
[[noreturn]] void Finish(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", what);
    std::fflush(stderr);
    // _exit leaves out the exit handlers and static destructors the child inherited from the test
    // program. It does not flush stdio either, so the flush has to come first.
    _exit(ok ? 0 : 1);
}

// Measured on the steady clock, so a change of the system time cannot distort the result.
std::chrono::milliseconds TimeWait(PollWait& wait, std::chrono::milliseconds timeout) {
    const auto start = Steady::now();
    wait.WaitForInput(timeout);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
}

// Both pipe ends stay open and nothing is written, so the wait can end early only through the
// signal.
void HangupSignalWakesALongWait(int sig) {
    InstallDoorSignals();
    int line[2];
    if (::pipe(line) != 0) Finish(false, "pipe");
    PollWait wait({line[0]});
    if (HangupRequested()) Finish(false, "hangup before any signal");
    // The signal goes to the whole process, so its handler may run on this thread and not on the
    // waiting one. An interrupted poll is therefore not enough to wake the wait.
    std::thread sender([sig] {
        std::this_thread::sleep_for(100ms);  // so that the signal comes during the wait
        ::kill(::getpid(), sig);
    });
    const auto woke = TimeWait(wait, 30s);
    sender.join();
    if (!HangupRequested()) Finish(false, "no hangup flag");
    // The signal comes after about 100 ms; 5 seconds leave room for a slow machine and are still
    // far from the 30 second timeout.
    if (woke > 5s) Finish(false, "the signal did not end the wait");
    // The self-pipe was drained: the next wait sleeps again.
    if (TimeWait(wait, 300ms) < 250ms) Finish(false, "the next wait did not sleep");
    Finish(true, "");
}

TEST(DoorSignalsDeathTest, HangupSignalsSetTheFlagAndWakeTheWait) {
    // A new child for each signal starts with a clear flag and default handlers.
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
        EXPECT_EXIT(HangupSignalWakesALongWait(sig), ::testing::ExitedWithCode(0), "")
            << strsignal(sig);
    }
}

TEST(DoorSignalsDeathTest, AfterAHangupSignalTheLineIsLostAndSendsNothing) {
    // The body is a lambda because the commas in its declarations would split the macro's
    // arguments.
    auto child = [] {
        InstallDoorSignals();
        int toLine[2], fromLine[2];
        if (::pipe(toLine) != 0 || ::pipe(fromLine) != 0) Finish(false, "pipe");
        // The unused pipe ends stay open, so neither side looks closed and only the signal can
        // cause the loss.
        StdioLine line(toLine[0], fromLine[1]);
        line.Open();
        if (line.CarrierLost()) Finish(false, "lost before the signal");
        ::raise(SIGHUP);
        if (!line.CarrierLost()) Finish(false, "not lost after SIGHUP");
        line.SendString("x");
        pollfd p{fromLine[0], POLLIN, 0};
        // With a timeout of 0, poll returns 0 at once when no byte is waiting in the output pipe.
        Finish(::poll(&p, 1, 0) == 0, "sent after the hangup");
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(DoorSignalsDeathTest, AWriteToAClosedPipeDoesNotKill) {
    auto child = [] {
        InstallDoorSignals();
        int fds[2];
        if (::pipe(fds) != 0) Finish(false, "pipe");
        ::close(fds[0]);
        // With the reading end closed, the write raises SIGPIPE, whose default action would end
        // the child before this check.
        Finish(::write(fds[1], "x", 1) < 0 && errno == EPIPE, "no EPIPE");
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Runs inside a signal handler, where write is allowed and stdio is not. It writes to stderr
// because the death test matches that text; the - 1 leaves out the closing zero.
void WriteRestored() {
    const char text[] = "terminal restored\n";
    [[maybe_unused]] ssize_t ignored = ::write(2, text, sizeof text - 1);
}

[[noreturn]] void DieBy(int sig) {
    // These deaths are intended, so no core files should be left behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    InstallDoorSignals();
    AddTerminalRestoreHook(&WriteRestored);
    AddTerminalRestoreHook(&WriteRestored);  // once is enough
    ::raise(sig);
    // Reached only if raise returns, that is, if the signal did not kill the process.
    Finish(false, "survived a fatal signal");
}

TEST(DoorSignalsDeathTest, FatalSignalsRunTheRestoreHooksThenKill) {
    // Every catchable signal that ends a process by default, not only the crashes.
    for (int sig :
         {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGALRM,
          SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
        // The parent must see death by the same signal, not a normal exit. The anchored pattern
        // allows the line once, so a hook that ran twice would fail here.
        EXPECT_EXIT(DieBy(sig), ::testing::KilledBySignal(sig), "^terminal restored\n$")
            << strsignal(sig);
    }
}

// The type a signal handler may set and the interrupted code may read.
volatile sig_atomic_t gOwnHandlerRan = 0;
void OwnHandler(int) { gOwnHandlerRan = 1; }

TEST(DoorSignalsDeathTest, AHandlerSetOnPurposeIsKept) {
    // A profiler's SIGPROF, a library's timer signal: theirs, not the door's to take.
    auto child = [] {
        // The handlers are set before InstallDoorSignals, which has to notice and keep them.
        for (int sig : {SIGPROF, SIGUSR1}) {
            struct sigaction own {};
            own.sa_handler = OwnHandler;
            sigemptyset(&own.sa_mask);
            ::sigaction(sig, &own, nullptr);
            InstallDoorSignals();
            gOwnHandlerRan = 0;
            ::raise(sig);
            if (gOwnHandlerRan == 0) Finish(false, "the own handler did not run");
        }
        // A signal the BBS left ignored stays ignored: raised, it ends nothing.
        for (int sig : {SIGUSR2, SIGRTMIN + 1}) {
            ::signal(sig, SIG_IGN);
            InstallDoorSignals();
            ::raise(sig);
        }
        // The default action of both ignored signals ends the process, so getting here proves that
        // they were still ignored.
        Finish(true, "");
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(DoorSignalsDeathTest, ACrashGivesTheCallersTerminalBack) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test, which
    // would tie its signals to it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Terminal settings belong to the device, not to the process. Raw mode would outlast the
    // child, so the parent can compare before and after through its own descriptor.
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);

    auto child = [slave] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        InstallDoorSignals();
        StdioLine line(slave, slave);
        line.Open();  // raw mode
        ::abort();
    };
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGABRT), "");

    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace quandrix
