// The last screen reaches the caller under a host that stops reading the door's output
// the moment the door has ended (pump_host, reading one byte per select() as WWIV does).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using test::PtyTerminal;

// Runs whole visits of the kit door and checks what had reached the reader by the time the process
// ended. Three tests put the pump host between the door and a PtyTerminal, through UnderPumpHost;
// the fourth forks the door straight onto two pipes and plays the terminal by hand. The fixture
// gives each test a fresh directory with a drop file and a configuration, and the repeated visits
// within one test share them.
class LastScreenE2eTest : public ::testing::Test {
protected:
    LastScreenE2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        // The goodbye is searched for with the board name written here, so the two must change
        // together.
        dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
    }
    PtyTerminal::Options UnderPumpHost(bool answersQueries, bool pipes = false) const {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_PUMP_HOST};
        // Before the door's own command line, so the host takes the option and the door never sees
        // it.
        if (pipes) options.argv.push_back("--pipes");
        options.argv.insert(options.argv.end(),
                            {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(), "STDIO"});
        options.cwd = dir.path();
        options.answerQueries = answersQueries;
        return options;
    }
    test::TempDir dir;
};

TEST_F(LastScreenE2eTest, AnAnsiCallerGetsTheGoodbyeOnEveryVisit) {
    // Losing the last output is a matter of timing, so a single good visit would prove little.
    for (int visit = 1; visit <= 5; ++visit) {
        PtyTerminal caller(UnderPumpHost(true));
        ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
        caller.Type("hi\r");
        ASSERT_TRUE(caller.WaitForText("You typed: hi")) << caller.ScreenText();
        caller.Type("\r");
        EXPECT_EQ(caller.WaitForExit(), 0);
        // Searched once after the exit, with no further wait for text.
        EXPECT_NE(caller.ScreenText().find("Please wait while Prairie Node BBS reloads."),
                  std::string::npos)
            << "visit " << visit << ":\n"
            << caller.ScreenText();
    }
}

TEST_F(LastScreenE2eTest, OnPipesTheGoodbyeArrivesOnEveryVisit) {
    for (int visit = 1; visit <= 5; ++visit) {
        PtyTerminal caller(UnderPumpHost(true, true));
        ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
        caller.Type("hi\r");
        ASSERT_TRUE(caller.WaitForText("You typed: hi")) << caller.ScreenText();
        caller.Type("\r");
        EXPECT_EQ(caller.WaitForExit(), 0);
        EXPECT_NE(caller.ScreenText().find("Please wait while Prairie Node BBS reloads."),
                  std::string::npos)
            << "visit " << visit << ":\n"
            << caller.ScreenText();
    }
}

TEST_F(LastScreenE2eTest, AReaderThatStopsReadingHoldsTheDoorOneSecondAndNoProcessor) {
    // The door on two pipes. This reader answers the terminal questions and types, then,
    // at the last prompt, types Enter and reads no more, keeping its end open.
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execl(QUANDRIX_KIT_DOOR, QUANDRIX_KIT_DOOR, (dir / "door.cfg").c_str(), "STDIO",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // A failed ASSERT in here leaves only the lambda: the test is marked failed but runs on.
    const auto type = [&](std::string_view bytes) {
        ASSERT_EQ(::write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    std::string seen;
    size_t requestsAnswered = 0;
    bool typed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find("Press") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        // The short timeout brings a silent door back to the deadline check.
        if (::poll(&ready, 1, 100) <= 0) continue;
        char bytes[4096];
        const ssize_t n = ::read(out[0], bytes, sizeof bytes);
        // End of file means the door ended early; the assertion after the loop then prints what
        // was seen.
        if (n <= 0) break;
        seen.append(bytes, static_cast<size_t>(n));
        // The ANSI question, then the UTF-8 one, as a code page 437 terminal answers them.
        for (size_t at = 0, count = 0; (at = seen.find("\x1b[6n", at)) != std::string::npos;
             at += 4, ++count) {
            // Each read searches the whole text again, so that a request split over two reads is
            // found. Requests are therefore numbered from 0 and the answered ones skipped: with
            // one answered, number 0 is passed over and number 1 gets its reply.
            if (count < requestsAnswered) continue;
            type(count == 0 ? "\x1b[1;1R" : "\x1b[1;3R");
            ++requestsAnswered;
        }
        // The prompt stays in the collected text, so without the flag the line would be typed
        // again after each read.
        if (!typed && seen.find("Type a line: ") != std::string::npos) {
            type("hi\r");
            typed = true;
        }
    }
    ASSERT_NE(seen.find("Press"), std::string::npos) << seen;
    // Taken before Enter is sent, so the measured time cannot come out shorter than the door's
    // wait.
    const auto lastKey = std::chrono::steady_clock::now();
    type("\r");
    int status = -1;
    rusage usage{};
    // Both pipe ends stay open until this returns; closing them sooner would give the door an end
    // of input or a broken pipe instead of a stalled reader. wait4 also yields the processor time
    // of this one child.
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    const auto took = std::chrono::steady_clock::now() - lastKey;
    ::close(in[1]);
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The door waited the bound for its last screen to be read, and then went anyway.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::seconds(5));
    // In small sleeps, not spinning: a spinning second would be a second of processor.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The figure covers the whole run, start and detection included, and still leaves a spinning
    // second far above the limit.
    EXPECT_LT(cpu, 0.3);
}

TEST_F(LastScreenE2eTest, APlainCallerGetsTheGoodbyeToo) {
    for (int visit = 1; visit <= 3; ++visit) {
        PtyTerminal caller(UnderPumpHost(false));
        ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
        // Both Enters go at once: the first ends the line, the second is already waiting when the
        // door asks for Enter.
        caller.Type("hi\r\r");
        EXPECT_EQ(caller.WaitForExit(), 0);
        EXPECT_NE(caller.ScreenText().find("Please wait while Prairie Node BBS reloads."),
                  std::string::npos)
            << "visit " << visit << ":\n"
            << caller.ScreenText();
    }
}

}  // namespace
}  // namespace quandrix
