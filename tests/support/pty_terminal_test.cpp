// Self-tests for the pseudo-terminal harness, driving small real programs through /bin/sh.
#include "pty_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quandrix::test {
namespace {

using namespace std::chrono_literals;

PtyTerminal::Options Sh(std::string script) {
    PtyTerminal::Options options;
    options.argv = {"/bin/sh", "-c", std::move(script)};
    return options;
}

TEST(PtyTerminalTest, RendersTextColoursClearAndCursor) {
    // "junk" is wiped by ESC[2J; then text at row 3 col 5, attributes, and a final cursor move.
    PtyTerminal term(
        Sh("printf 'junk\\033[2J\\033[3;5Hplain"
           "\\033[1;31mR\\033[0m\\033[91mr\\033[0m\\033[5;44mB\\033[0m\\033[38;2;1;2;3mT\\033[0m"
           "\\033[7;9H'"));
    ASSERT_TRUE(term.WaitForText("plainRrBT"));
    ASSERT_EQ(term.WaitForExit(), 0);

    EXPECT_EQ(term.Row(1), "");
    EXPECT_EQ(term.Row(3), "    plainRrBT");
    EXPECT_EQ(term.ScreenText(), "\n\n    plainRrBT\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");

    Cell plain = term.CellAt(3, 5);  // default colours map to 7 on 0
    EXPECT_EQ(plain.ch, U'p');
    EXPECT_EQ(plain.fg, 7);
    EXPECT_EQ(plain.bg, 0);
    EXPECT_FALSE(plain.bold);
    EXPECT_FALSE(plain.blink);

    Cell boldRed = term.CellAt(3, 10);  // libvterm keeps index 1 and sets bold (no bright mapping)
    EXPECT_EQ(boldRed.ch, U'R');
    EXPECT_EQ(boldRed.fg, 1);
    EXPECT_TRUE(boldRed.bold);

    Cell brightRed = term.CellAt(3, 11);
    EXPECT_EQ(brightRed.fg, 9);
    EXPECT_FALSE(brightRed.bold);

    Cell blinkBlue = term.CellAt(3, 12);
    EXPECT_EQ(blinkBlue.ch, U'B');
    EXPECT_EQ(blinkBlue.fg, 7);
    EXPECT_EQ(blinkBlue.bg, 4);
    EXPECT_TRUE(blinkBlue.blink);

    EXPECT_EQ(term.CellAt(3, 13).fg, -1);  // an RGB colour has no palette index
    EXPECT_EQ(term.CellAt(3, 14).ch, U' ');
    EXPECT_EQ(term.Cursor(), std::make_pair(7, 9));
}

TEST(PtyTerminalTest, ChildGetsSizeEnvironmentAndDirectory) {
    PtyTerminal::Options options = Sh("stty size; echo \"term=$TERM var=$QX_VAR\"; pwd");
    options.rows = 10;
    options.cols = 40;
    options.cwd = "/";
    options.env = {{"QX_VAR", "hello world"}};
    // TERM=xterm is the harness's default, whatever the test runner's own TERM is.
    const char* runnerTerm = std::getenv("TERM");
    std::string savedTerm = runnerTerm ? runnerTerm : "";
    setenv("TERM", "dumb", 1);
    PtyTerminal term(options);
    if (runnerTerm)
        setenv("TERM", savedTerm.c_str(), 1);
    else
        unsetenv("TERM");
    ASSERT_EQ(term.WaitForExit(), 0);
    EXPECT_EQ(term.ScreenText(), "10 40\nterm=xterm var=hello world\n/\n\n\n\n\n\n\n");
    EXPECT_EQ(term.RawOutput(), "10 40\r\nterm=xterm var=hello world\r\n/\r\n");

    options.env = {{"TERM", "vt100"}};  // Options.env overrides the default TERM
    PtyTerminal overridden(options);
    EXPECT_TRUE(overridden.WaitForRowText(2, "term=vt100 var="));
}

TEST(PtyTerminalTest, TypedInputReachesProgramAndIsEchoed) {
    PtyTerminal term(Sh("read x; echo got:$x; read y; echo then:$y"));
    term.Type("hello\r");  // the terminal echoes the line, then the program answers
    ASSERT_TRUE(term.WaitForRowText(2, "got:hello"));
    EXPECT_EQ(term.Row(1), "hello");
    EXPECT_EQ(term.Cursor(), std::make_pair(3, 1));
    term.Type("x\r");
    ASSERT_TRUE(term.WaitForText("then:x"));
    EXPECT_EQ(term.WaitForExit(), 0);
}

TEST(PtyTerminalTest, ReportsExitStatusSignalsAndStartFailures) {
    PtyTerminal exits(Sh("echo bye; exit 42"));
    EXPECT_EQ(exits.WaitForExit(), 42);
    EXPECT_EQ(exits.Row(1), "bye");      // output written just before exiting is drained
    EXPECT_EQ(exits.WaitForExit(), 42);  // asking again gives the same answer

    PtyTerminal killed(Sh("kill -TERM $$"));
    EXPECT_EQ(killed.WaitForExit(), 128 + SIGTERM);

    PtyTerminal waiting(Sh("read x; exit 3"));
    EXPECT_EQ(waiting.WaitForExit(200ms), std::nullopt);  // still waiting for input
    waiting.Type("\r");
    EXPECT_EQ(waiting.WaitForExit(), 3);

    PtyTerminal::Options missingProgram;
    missingProgram.argv = {"/nonexistent/program"};
    EXPECT_THROW(PtyTerminal{missingProgram}, std::runtime_error);
    PtyTerminal::Options missingDir = Sh("exit 0");
    missingDir.cwd = "/nonexistent/dir";
    EXPECT_THROW(PtyTerminal{missingDir}, std::runtime_error);
    EXPECT_THROW(PtyTerminal{PtyTerminal::Options{}}, std::runtime_error);
}

TEST(PtyTerminalTest, HighBytesReachAUtf8TerminalUntranslated) {
    // Code page 437 bytes (0xB0 light shade, 0xDB full block) are not UTF-8: a UTF-8 terminal
    // shows the replacement character, never the CP437 glyph. Real UTF-8 renders normally.
    PtyTerminal term(Sh("printf 'A\\260\\333B\\n\\342\\226\\221'"));
    ASSERT_EQ(term.WaitForExit(), 0);
    EXPECT_EQ(term.RawOutput(),
              "A\xB0\xDB"
              "B\r\n\xE2\x96\x91");
    EXPECT_EQ(term.CellAt(1, 1).ch, U'A');
    EXPECT_EQ(term.CellAt(1, 2).ch, U'\uFFFD');
    EXPECT_NE(term.Row(1).find("B"), std::string::npos);
    EXPECT_EQ(term.Row(1).find("\u2591"), std::string::npos);
    EXPECT_EQ(term.Row(2), "\u2591");
    EXPECT_EQ(term.CellAt(2, 1).ch, U'\u2591');
}

TEST(PtyTerminalTest, AnswersCursorPositionQueryOnlyWhenAsked) {
    {
        // Raw mode so the reply (no newline) reaches head; ESC is stripped for display.
        PtyTerminal term(
            Sh("stty -icanon -echo; printf '\\033[5;10H\\033[6n'; r=$(head -c 7); "
               "printf '\\033[1;1Hreply:%s' \"$(printf %s \"$r\" | tr -d '\\033')\""));
        EXPECT_TRUE(term.WaitForRowText(1, "reply:[5;10R"));
        EXPECT_EQ(term.WaitForExit(), 0);
    }
    {
        // The query comes before "ready", so any answer would be written before we type X:
        // the program's first input byte tells whether the harness answered.
        PtyTerminal::Options options =
            Sh("stty -icanon -echo; printf '\\033[6nready\\r\\n'; c=$(head -c 1); echo first:$c");
        options.answerQueries = false;
        PtyTerminal term(options);
        ASSERT_TRUE(term.WaitForText("ready"));
        term.Type("X");
        EXPECT_TRUE(term.WaitForRowText(2, "first:X"));
        EXPECT_EQ(term.WaitForExit(), 0);
    }
}

TEST(PtyTerminalTest, HangUpSendsSigHupOrEofAndMasterIsNotInherited) {
    // Started with SIGHUP ignored here (as under nohup): the child must still get the default.
    auto previous = signal(SIGHUP, SIG_IGN);
    PtyTerminal plain(Sh("echo ready; read x; exit 0"));
    signal(SIGHUP, previous);
    // Started while `plain` is alive: had it inherited plain's master, the hang-up below
    // would not reach plain's program.
    PtyTerminal bystander(Sh("echo ready; exec sleep 100"));
    ASSERT_TRUE(plain.WaitForText("ready"));
    ASSERT_TRUE(bystander.WaitForText("ready"));
    plain.HangUp();
    EXPECT_EQ(plain.WaitForExit(), 128 + SIGHUP);
    EXPECT_THROW(plain.Type("x"), std::runtime_error);

    PtyTerminal ignoring(Sh("trap '' HUP; echo ready; if read x; then exit 1; else exit 7; fi"));
    ASSERT_TRUE(ignoring.WaitForText("ready"));
    ignoring.HangUp();
    EXPECT_EQ(ignoring.WaitForExit(), 7);  // read saw end of input
}

TEST(PtyTerminalTest, DestructorKillsAndReapsChildThatIgnoresSigHup) {
    pid_t pid = -1;
    {
        PtyTerminal term(Sh("trap '' HUP TERM; echo ready; while :; do sleep 1; done"));
        ASSERT_TRUE(term.WaitForText("ready"));
        pid = term.Pid();
        term.HangUp();
        EXPECT_EQ(term.WaitForExit(300ms), std::nullopt);  // survives the hang-up
    }
    EXPECT_EQ(kill(pid, 0), -1);  // gone and reaped, not a zombie
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace quandrix::test
