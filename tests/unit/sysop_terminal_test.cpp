#include "drivers/sysop_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "console/cp437.h"
#include "drivers/environment.h"
#include "fakes.h"

namespace quandrix {
namespace {

using std::chrono::steady_clock;

// A pseudo-terminal pair: the console gets the slave side, the test reads the master.
class PtyPair {
public:
    PtyPair(int rows, int cols) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
    }
    ~PtyPair() {
        ::close(master);
        ::close(slave);
    }
    void Resize(int rows, int cols) const {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        ::ioctl(master, TIOCSWINSZ, &size);
    }
    // Takes in what has arrived so far, without waiting (keeps the pty's buffer from filling).
    void Drain() {
        char buffer[4096];
        pollfd ready{master, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<size_t>(n));
        }
    }
    // Everything the slave side wrote since the last call: a marker is written after it
    // and read back, so nothing still on its way is missed.
    std::string Output() {
        static constexpr std::string_view kMarker = "<<end of output>>";
        if (::write(slave, kMarker.data(), kMarker.size()) !=
            static_cast<ssize_t>(kMarker.size())) {
            throw std::runtime_error("marker write failed");
        }
        const auto deadline = steady_clock::now() + std::chrono::seconds(5);
        while (received_.find(kMarker) == std::string::npos && steady_clock::now() < deadline) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 100) == 1) Drain();
        }
        const size_t end = received_.find(kMarker);
        if (end == std::string::npos) throw std::runtime_error("output did not arrive");
        std::string output = received_.substr(0, end);
        received_.erase(0, end + kMarker.size());
        return output;
    }

    int master = -1;
    int slave = -1;

private:
    std::string received_;
};

// Just enough of an ANSI terminal to show what RealSysopTerminal sends: cursor position,
// clear screen, colours, cursor visibility and characters (UTF-8 or single bytes).
class Picture {
public:
    Picture(int rows, int cols, bool utf8)
        : rows_(rows), cols_(cols), utf8_(utf8), ch_(rows * cols, U' '), attr_(rows * cols, -1) {}

    void Feed(std::string_view bytes) {
        for (size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                const size_t end = bytes.find_first_of("HJmhl", i + 2);
                ASSERT_NE(end, std::string_view::npos) << "unended sequence";
                Sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (utf8_ && b >= 0x80) {
                const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
                char32_t c = b & (0x3F >> extra);
                for (int k = 1; k <= extra; ++k) c = c << 6 | (bytes[i + k] & 0x3F);
                Put(c);
                i += 1 + extra;
            } else {
                ASSERT_GE(b, 0x20) << "a control byte reached the terminal: " << int(b);
                Put(b);
                ++i;
            }
        }
    }
    char32_t Ch(int row, int col) const { return ch_[row * cols_ + col]; }
    int Attr(int row, int col) const { return attr_[row * cols_ + col]; }
    int row = 0, col = 0;
    bool cursorVisible = true;

private:
    // As xterm does: a character written into the last column leaves the cursor there
    // with a wrap pending, which the next character carries out.
    void Put(char32_t c) {
        if (wrapPending_) {
            col = 0;
            row = std::min(row + 1, rows_ - 1);
            wrapPending_ = false;
        }
        ch_[row * cols_ + col] = c;
        attr_[row * cols_ + col] = pen_;
        if (col + 1 < cols_) {
            ++col;
        } else {
            wrapPending_ = true;
        }
    }
    void Sequence(std::string_view params, char final) {
        std::vector<int> numbers{0};
        for (char c : params) {
            if (c == ';') numbers.push_back(0);
            if (c >= '0' && c <= '9') numbers.back() = numbers.back() * 10 + (c - '0');
        }
        static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        switch (final) {
            case 'H':
                wrapPending_ = false;
                row = std::max(numbers[0], 1) - 1;
                col = std::max(numbers.size() > 1 ? numbers[1] : 1, 1) - 1;
                break;
            case 'J': std::fill(ch_.begin(), ch_.end(), U' '); break;
            case 'h':
            case 'l': cursorVisible = final == 'h'; break;
            case 'm':
                for (int n : numbers) {
                    if (n == 0) pen_ = 0x07;
                    if (n == 1) pen_ |= 0x08;
                    if (n == 5) pen_ |= 0x80;
                    if (n >= 30 && n <= 37) pen_ = (pen_ & ~0x07) | kAnsiToPc[n - 30];
                    if (n >= 40 && n <= 47) pen_ = (pen_ & ~0x70) | kAnsiToPc[n - 40] << 4;
                }
                break;
        }
    }

    int rows_, cols_;
    bool utf8_;
    std::vector<char32_t> ch_;
    std::vector<int> attr_;
    int pen_ = 0x07;
    bool wrapPending_ = false;
};

// Whether the terminal shows the bottom rows x cols of the screen, character and colour.
void ExpectShows(const Picture& picture, const ScreenModel& screen, int rows, int cols) {
    const int top = screen.Rows() - rows;
    for (int t = 0; t < rows; ++t) {
        for (int c = 0; c < cols; ++c) {
            const ScreenCell& cell = screen.Cell(top + t, c);
            ASSERT_EQ(picture.Ch(t, c), Cp437ToUnicode(cell.ch)) << "at " << t << "," << c;
            ASSERT_EQ(picture.Attr(t, c), cell.attribute) << "at " << t << "," << c;
        }
    }
}

const char kBoxScreen[] =
    "\x1b[2J\x1b[1;33;44m\xc9\xcd\xcd\xbb\x1b[0m \x01 \x1b[5;31;40mhot\x1b[0m"
    "\x1b[2;1H\x1b[1;33;44m\xc8\xcd\xcd\xbc\x1b[0m";

TEST(RealSysopTerminal, SetsRawModeAndRestoresTheSettings) {
    PtyPair pty(25, 80);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    {
        RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
        termios raw{};
        ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(raw.c_cc[VMIN], 0);
        // Only one at a time holds the terminal.
        EXPECT_THROW(RealSysopTerminal(pty.slave, GlyphEncoding::Utf8), Error);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(std::string(after.c_cc, after.c_cc + NCCS),
              std::string(before.c_cc, before.c_cc + NCCS));

    // The free function gives it back early (as a signal handler does); the object then
    // leaves the terminal alone, and another may take it.
    RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
    RestoreSysopTerminal();
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    RealSysopTerminal next(pty.slave, GlyphEncoding::Utf8);
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag & ICANON, 0u);
}

// A terminal that turns out to be the caller's is given back quietly: its settings as
// they were, not one byte written (no reset, no cursor move onto the caller's screen),
// nothing drawn or read after, and the destructor leaves it alone too.
TEST(RealSysopTerminal, ReleaseGivesTheTerminalBackWithoutWritingToIt) {
    PtyPair pty(25, 80);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    {
        RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
        terminal.Release();
        termios after{};
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        ScreenModel screen;
        for (const char ch : std::string_view("drawn after release"))
            screen.Teletype(static_cast<uint8_t>(ch));
        terminal.Render(screen, true);
        terminal.Beep();
    }
    EXPECT_EQ(pty.Output(), "");
    {
        // Typed bytes are the caller's now, not the console's (the terminal echoes them
        // again in its own settings).
        RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
        terminal.Release();
        ASSERT_EQ(::write(pty.master, "typed", 5), 5);
        pty.Output();
        EXPECT_EQ(terminal.ReadInput(), "");
    }
    // Another may take it.
    RealSysopTerminal next(pty.slave, GlyphEncoding::Utf8);
}

TEST(RealSysopTerminal, ReadsTypedBytesWithoutWaiting) {
    PtyPair pty(25, 80);
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.slave, &settings), 0);
    settings.c_cc[VERASE] = 8;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &settings), 0);

    RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
    EXPECT_EQ(terminal.EraseByte(), 8);
    EXPECT_EQ(terminal.WaitHandle(), pty.slave);
    EXPECT_EQ(terminal.ReadInput(), "");  // nothing typed: returns at once

    const std::string typed = "ab\x03\r\x1b[A";  // Ctrl-C arrives as a byte, CR as CR
    ASSERT_EQ(::write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string got;
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < typed.size() && steady_clock::now() < deadline) {
        pollfd ready{pty.slave, POLLIN, 0};
        ::poll(&ready, 1, 100);
        got += terminal.ReadInput();
    }
    EXPECT_EQ(got, typed);
    EXPECT_EQ(pty.Output(), "");  // no echo
}

TEST(RealSysopTerminal, DrawsTheScreenInUtf8AndThenOnlyWhatChanged) {
    PtyPair pty(25, 80);
    test::FakeClock clock;
    RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
    SysopConsole console(&terminal, clock);
    Picture picture(25, 80, true);

    console.Write(kBoxScreen);
    console.WriteAt(25, 1, "status", 0x70);
    console.Flush();
    std::string output = pty.Output();
    EXPECT_NE(output.find("\x1b[2J"), std::string::npos);                   // the first draw clears
    EXPECT_NE(output.find("\xe2\x95\x94\xe2\x95\x90"), std::string::npos);  // ╔═
    EXPECT_NE(output.find("\xe2\x98\xba"), std::string::npos);              // ☺ for byte 1
    picture.Feed(output);
    ExpectShows(picture, console.Screen(), 25, 80);
    EXPECT_EQ(std::pair(picture.row, picture.col), std::pair(1, 4));

    // One changed cell costs a few bytes, not a new picture.
    console.Write("\x1b[10;10HX");
    console.Flush();
    output = pty.Output();
    EXPECT_LT(output.size(), 40u) << testing::PrintToString(output);
    EXPECT_EQ(output.find("\x1b[2J"), std::string::npos);
    picture.Feed(output);

    // Many writes later (scrolling, colours, clears) the terminal still shows the model.
    std::mt19937 random(25);
    const char* pieces[] = {"\r\n",  "\x1b[2J", "\x1b[1;32;41m", "\x1b[0m",   "\xdb\xb1 ",
                            "word ", "\x1b[K",  "\x1b[12;70H",   "\x1b[23;1H"};
    for (int i = 0; i < 400; ++i) {
        console.Write(pieces[random() % std::size(pieces)]);
        if (i % 50 == 0) console.WriteAt(24, 1 + i / 10, "*", 0x4F);
        if (i % 3 == 0) console.Flush();
        pty.Drain();
    }
    console.ShowCursor(false);
    console.Flush();
    picture.Feed(pty.Output());
    ExpectShows(picture, console.Screen(), 25, 80);
    EXPECT_FALSE(picture.cursorVisible);
}

TEST(RealSysopTerminal, RedrawsTheLastColumnInPlace) {
    // After a character in a terminal's last column the next one would wrap: the cursor
    // must be placed again rather than assumed to stay.
    PtyPair pty(25, 80);
    test::FakeClock clock;
    RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
    SysopConsole console(&terminal, clock);
    console.SetCursor(1, 80);
    console.Flush();
    console.WriteAt(1, 80, "A", 0x07);
    console.Flush();
    console.WriteAt(1, 80, "B", 0x07);
    console.Flush();
    Picture picture(25, 80, true);
    picture.Feed(pty.Output());
    ExpectShows(picture, console.Screen(), 25, 80);
}

TEST(RealSysopTerminal, ASmallTerminalShowsTheBottomOfThePicture) {
    PtyPair pty(10, 40);
    test::FakeClock clock;
    RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
    SysopConsole console(&terminal, clock);
    for (int row = 1; row <= 23; ++row) {
        console.Write("\x1b[" + std::to_string(row) + ";1Hrow " + std::to_string(row) +
                      std::string(60, '.'));
    }
    console.WriteAt(24, 1, "status 24", 0x70);
    console.WriteAt(25, 1, "status 25", 0x70);
    console.SetCursor(22, 5);
    console.Flush();
    Picture picture(10, 40, true);
    picture.Feed(pty.Output());
    ExpectShows(picture, console.Screen(), 10, 40);
    EXPECT_EQ(std::pair(picture.row, picture.col), std::pair(6, 4));  // row 22 on row 7
    console.SetCursor(1, 1);  // above what the terminal shows: no cursor
    console.Flush();
    picture.Feed(pty.Output());
    EXPECT_FALSE(picture.cursorVisible);

    // Grown to full size, the whole picture is drawn afresh.
    pty.Resize(25, 80);
    console.Write("!");
    console.Flush();
    Picture full(25, 80, true);
    full.Feed(pty.Output());
    ExpectShows(full, console.Screen(), 25, 80);
    EXPECT_TRUE(full.cursorVisible);
}

TEST(RealSysopTerminal, RawBytesForAnEightBitTerminalButNoControls) {
    PtyPair pty(25, 80);
    test::FakeClock clock;
    RealSysopTerminal terminal(pty.slave, GlyphEncoding::RawBytes);
    SysopConsole console(&terminal, clock);
    console.Write(
        "\xc9\x01\x9b\x7f"
        "a");
    console.Flush();
    Picture picture(25, 80, false);
    picture.Feed(pty.Output());
    EXPECT_EQ(picture.Ch(0, 0), 0xc9u);
    EXPECT_EQ(picture.Ch(0, 1), U'?');
    EXPECT_EQ(picture.Ch(0, 2), U'?');  // 0x9B would be a CSI on an 8-bit terminal
    EXPECT_EQ(picture.Ch(0, 3), U'?');
    EXPECT_EQ(picture.Ch(0, 4), U'a');
}

TEST(RealSysopTerminal, LeavesTheTerminalResetBelowThePicture) {
    PtyPair pty(30, 100);
    {
        test::FakeClock clock;
        RealSysopTerminal terminal(pty.slave, GlyphEncoding::Utf8);
        SysopConsole console(&terminal, clock);
        console.ShowCursor(false);
        console.Write("\x1b[1;31mred");
        console.Flush();
        terminal.Beep();
        EXPECT_NE(pty.Output().find('\a'), std::string::npos);
    }
    EXPECT_EQ(pty.Output(), "\x1b[0m\x1b[?25h\x1b[26;1H");
}

// What the sysop's locale says of UTF-8, from the variables as the C library reads them.
TEST(LocaleUsesUtf8, AsTheNamedLocaleSaysWhetherOrNotItIsInstalled) {
    struct Case {
        std::map<std::string, std::string, std::less<>> variables;
        std::optional<bool> utf8;
    };
    const Case cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, true},
        {{{"LANG", "xx_YY.utf8"}}, true},  // a locale no machine has
        {{{"LC_CTYPE", "UTF-8"}}, true},   // what a Mac's ssh sends
        {{{"LANG", "de_DE.utf-8@euro"}}, true},
        {{{"LANG", "en_US.ISO-8859-1"}}, false},
        {{{"LANG", "C"}}, false},  // installed everywhere: ASCII
        {{{"LANG", "POSIX"}}, false},
        {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false},                  // LC_ALL first
        {{{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, true},                 // then LC_CTYPE
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, true},  // empty is unset
        {{}, std::nullopt},
        {{{"LANG", "xx_YY"}}, std::nullopt},           // not installed, and its name says nothing
        {{{"LC_MESSAGES", "C.UTF-8"}}, std::nullopt},  // not the character set's variable
    };
    for (const Case& c : cases) {
        const MapEnvironment environment(c.variables);
        std::string what;
        for (const auto& [name, value] : c.variables) what += name + "=" + value + " ";
        EXPECT_EQ(LocaleUsesUtf8(environment), c.utf8) << what;
    }
}

}  // namespace
}  // namespace quandrix
