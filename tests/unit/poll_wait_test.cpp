/*
 * Checks that PollWait sleeps without using the processor until input comes or the timeout ends.
 * Pipes stand in for input sources, and Measure times a single wait on both the wall clock and the
 * processor clock. The upper limits on wall time are loose so that a busy machine does not fail
 * the tests.
 */
#include "drivers/poll_wait.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Counts the processor time of all threads in the process, and sleeping adds nothing to it.
std::chrono::nanoseconds ProcessCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

struct Pipe {
    Pipe() {
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
    }
    ~Pipe() {
        CloseWriter();
        ::close(fds[0]);
    }
    // The -1 makes a second call harmless, so a test may hang up early and the destructor can
    // still call this.
    void CloseWriter() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int reader() const { return fds[0]; }
    int writer() const { return fds[1]; }
    int fds[2];
};

// How long a wait took on the wall clock and on the processor.
struct Measured {
    std::chrono::milliseconds wall;
    std::chrono::nanoseconds cpu;
};

Measured Measure(PollWait& wait, std::chrono::milliseconds timeout) {
    const auto cpuStart = ProcessCpuTime();
    const auto start = Steady::now();
    wait.WaitForInput(timeout);
    return {std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start),
            ProcessCpuTime() - cpuStart};
}

// The -1 entries stand for sources that are absent and must be ignored. Staying under 20 ms of
// processor time over a 300 ms wait rules out a polling loop.
TEST(PollWait, SleepsInTheKernelForTheWholeTimeoutWithoutInput) {
    Pipe line;
    PollWait wait({-1, line.reader(), -1});
    const Measured m = Measure(wait, 300ms);
    EXPECT_GE(m.wall, 290ms);
    EXPECT_LT(m.wall, 5s);
    EXPECT_LT(m.cpu, 20ms);
}

TEST(PollWait, InputOnAnySourceWakesItEarly) {
    Pipe line, console;
    PollWait wait({line.reader(), console.reader()});
    std::thread typist([&] {
        std::this_thread::sleep_for(50ms);  // so that the key comes during the wait
        ASSERT_EQ(::write(console.writer(), "k", 1), 1);
    });
    const Measured m = Measure(wait, 10s);
    // Joined before the pipes go out of scope, since the thread writes to one of them.
    typist.join();
    EXPECT_LT(m.wall, 5s);
}

TEST(PollWait, ReturnsAtOnceWhenInputIsAlreadyWaiting) {
    Pipe line;
    ASSERT_EQ(::write(line.writer(), "k", 1), 1);
    PollWait wait({line.reader()});
    EXPECT_LT(Measure(wait, 10s).wall, 5s);
}

TEST(PollWait, AHungUpSourceEndsOneWaitAndIsThenLeftOut) {
    Pipe line;
    line.CloseWriter();  // the reader now polls as hung up for good
    PollWait wait({line.reader()});
    EXPECT_LT(Measure(wait, 10s).wall, 5s);
    const Measured again = Measure(wait, 300ms);
    EXPECT_GE(again.wall, 290ms);  // slept: no busy loop on a dead source
    EXPECT_LT(again.cpu, 20ms);
}

// Passed straight to poll(), a negative timeout would mean waiting without end.
TEST(PollWait, ANegativeTimeoutDoesNotWait) {
    Pipe line;
    PollWait wait({line.reader()});
    EXPECT_LT(Measure(wait, -5000ms).wall, 1000ms);
}

}  // namespace
}  // namespace quandrix
