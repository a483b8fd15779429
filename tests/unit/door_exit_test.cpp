// The ends of the program: goodbye texts, the drop file written back, the error log.
#include <memory>
#include <optional>

#include "door_fixture.h"

namespace quandrix {
namespace {

class ExitTest : public test::DoorFixture {
protected:
    void SetUp() override { StartCaller(); }
};

TEST_F(ExitTest, GoodbyeTextsInAnsi) {
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Say); }), 0);
    EXPECT_NE(line.sent.find("\x1b[1;33;40mThank you for using \x1b[0m\x1b[1;31;40mQuandrix!"),
              std::string::npos)
        << line.sent;
    EXPECT_NE(line.sent.find("\x1b[1;36;40mPlease wait while \x1b[0m\x1b[1;35;40mPrairie Node BBS"
                             "\x1b[0m\x1b[1;36;40m reloads."),
              std::string::npos);
    EXPECT_FALSE(line.IsOpen());
}

TEST_F(ExitTest, GoodbyeTextsOnAPlainTerminalAreCentredWithBlanks) {
    state.ansiMode = false;
    state.doorName = std::string(70, 'D');  // counted as 78: one blank
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Say); }), 0);
    EXPECT_NE(line.sent.find("\r\n Thank you for using " + std::string(70, 'D') + "\r\n"),
              std::string::npos)
        << line.sent;
    const size_t pad = (80 - std::string("PLEASE WAIT WHILE Prairie Node BBS RELOADS.").size()) / 2;
    EXPECT_NE(line.sent.find(std::string(pad, ' ') + "Please wait while Prairie Node BBS reloads."),
              std::string::npos);
}

TEST_F(ExitTest, ModeNEndsSilentlyButStillWritesTheDropFileBack) {
    clock.Advance(std::chrono::minutes(10));
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Skip); }), 0);
    EXPECT_TRUE(line.sent.empty());
    const std::string expected = [] {
        std::string s = test::SampleDoorSys();
        s.replace(s.find("\r\n45\r\n"), 6, "\r\n35\r\n");
        s.replace(s.find("06/10/25"), 8, "06-10-25");  // the last date on in its own form
        return s;
    }();
    EXPECT_EQ(dir.Read("DOOR.SYS"), expected);
}

TEST_F(ExitTest, ADropFileTheHostRemovedIsNotedAndTheDoorEndsNormally) {
    std::filesystem::remove(dir / "DOOR.SYS");
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Say); }), 0);
    EXPECT_TRUE(systemLog.Has((dir / "DOOR.SYS").string()))
        << ::testing::PrintToString(systemLog.lines);
    EXPECT_TRUE(systemLog.Has("nothing was written back"));
    EXPECT_FALSE(std::filesystem::exists(dir / "DOOR.SYS"));  // not made anew
    EXPECT_FALSE(std::filesystem::exists(dir / "LINTIX.ERR"));
}

TEST_F(ExitTest, ReportErrorAppendsItsLineToTheErrorLog) {
    EXPECT_EQ(ExpectExit([&] { door().ReportError(120, 53); }), 1);
    EXPECT_EQ(ExpectExit([&] { door().ReportError(0, 8); }), 1);
    EXPECT_EQ(dir.Read("LINTIX.ERR"),
              "Lintix: ERROR #  53  in Line 120  ON 06-14-1994 AT 21:07:33\r\n"
              "Lintix: ERROR #  8  in Line 0  ON 06-14-1994 AT 21:07:33\r\n");
    EXPECT_NE(console.RowText(console.CursorRow() - 1).find("Undefined error  Aborting......."),
              std::string::npos);
}

// The wait for the game's lock while another process holds it: it ends as every wait of the
// door ends, and gives up after its bound, on the fake clock.
TEST_F(ExitTest, AWaitForAHeldLockEndsOnHangupGivesUpInWordsOrGetsTheLock) {
    using std::chrono::milliseconds;
    enum class End { CarrierLost, GivesUp, Locked };
    struct Case {
        const char* what;
        std::optional<milliseconds> hangupAt;   // the caller hangs up
        std::optional<milliseconds> releaseAt;  // the holder lets go
        End end;
        milliseconds after;  // how long the wait took
    };
    const Case cases[] = {
        {"the caller hangs up", milliseconds(5000), std::nullopt, End::CarrierLost,
         milliseconds(5000)},
        {"the holder never lets go", std::nullopt, std::nullopt, End::GivesUp, kLockWaitLimit},
        {"the holder lets go", std::nullopt, milliseconds(2000), End::Locked, milliseconds(2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line.carrierLost = false;
        auto holder = std::make_unique<FileLock>(dir / "qd.lck");  // another node, stuck
        const milliseconds start = clock.Monotonic();
        if (c.hangupAt) wait.After(*c.hangupAt, [&] { line.carrierLost = true; });
        if (c.releaseAt) wait.After(*c.releaseAt, [&] { holder.reset(); });
        std::optional<End> end;
        try {
            std::unique_ptr<FileLock> lock = door().WaitForLock(dir / "qd.lck");
            end = lock ? End::Locked : std::optional<End>();
        } catch (const LockWaitExpired& e) {
            end = End::GivesUp;
            EXPECT_EQ(std::string(e.what()), (dir / "qd.lck").string() +
                                                 " stayed locked by another program for 30 "
                                                 "seconds; the door gave up waiting for it");
            EXPECT_EQ(e.code(), ErrorCode::PermissionDenied);
        } catch (const DoorExit&) {
            end = End::CarrierLost;
        }
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, c.end);
        const milliseconds took = clock.Monotonic() - start;
        EXPECT_GE(took, c.after);
        EXPECT_LT(took, c.after + milliseconds(200));  // looked at often, not in a spin
        EXPECT_LT(wait.waits, 1000);
        wait.waits = 0;
    }
}

// On the way out the door waits, up to a second, until the other side has read the last
// screen: a host that stops reading the moment the door is gone would drop it.
struct DeliveryCase {
    const char* name;
    std::optional<size_t> unread;  // what the line says is unread at the end
    bool ansiMode;
    bool hungUpBefore;              // the caller is gone before the exit
    std::optional<int> readAtMs;    // the other side catches up then
    std::optional<int> answerAtMs;  // the terminal answers the position request
    std::optional<int> hangupAtMs;  // the caller goes while the door waits
    int waitedMs;                   // how long the exit took on the clock
    bool asksForPosition;
};

class DeliveryTest : public test::DoorFixture, public ::testing::WithParamInterface<DeliveryCase> {
protected:
    void SetUp() override { StartCaller(); }
};

TEST_P(DeliveryTest, WaitsForTheLastScreenToBeReadWithinABound) {
    const DeliveryCase& c = GetParam();
    state.ansiMode = c.ansiMode;
    line.unreadOutput = c.unread;
    line.carrierLost = c.hungUpBefore;
    if (c.readAtMs)
        wait.After(std::chrono::milliseconds(*c.readAtMs), [&] { line.unreadOutput = 0; });
    if (c.answerAtMs) {
        wait.After(std::chrono::milliseconds(*c.answerAtMs), [&] { line.Arrive("\x1b[12;1R"); });
    }
    if (c.hangupAtMs) {
        wait.After(std::chrono::milliseconds(*c.hangupAtMs), [&] { line.carrierLost = true; });
    }
    const auto start = clock.Monotonic();
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Say); }), 0);
    const auto waited = clock.Monotonic() - start;
    // The counted waits look again every few milliseconds, never spinning on zero.
    EXPECT_GE(waited.count(), c.waitedMs);
    EXPECT_LE(waited.count(), c.waitedMs + 10);
    for (const auto timeout : wait.timeouts) EXPECT_GT(timeout.count(), 0);
    const bool asked = line.sent.size() >= 4 && line.sent.substr(line.sent.size() - 4) == "\x1b[6n";
    EXPECT_EQ(asked, c.asksForPosition) << ::testing::PrintToString(line.sent);
    if (!c.hungUpBefore) {
        EXPECT_NE(line.sent.find("reloads."), std::string::npos);  // sent before the wait
    }
    EXPECT_FALSE(line.IsOpen());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DeliveryTest, ::testing::Values(
    DeliveryCase{"AllReadAlready", 0, true, false, {}, {}, {}, 0, false},
    DeliveryCase{"ReadAfter300ms", 4000, true, false, 300, {}, {}, 300, false},
    DeliveryCase{"NeverReadGivesUpAfterASecond", 4000, true, false, {}, {}, {}, 1000, false},
    DeliveryCase{"HungUpBeforeWaitsNotAtAll", 4000, true, true, {}, {}, {}, 0, false},
    DeliveryCase{"AHangupEndsTheWait", 4000, true, false, {}, {}, 200, 200, false},
    DeliveryCase{"PtyAnsiTerminalAnswers", std::nullopt, true, false, {}, 150, {}, 150, true},
    DeliveryCase{"PtyAnsiTerminalSilent", std::nullopt, true, false, {}, {}, {}, 1000, true},
    DeliveryCase{"PtyHangupWhileAsking", std::nullopt, true, false, {}, {}, 250, 250, true},
    DeliveryCase{"PtyPlainTerminalIsNotAskedButGivenAQuarter", std::nullopt, false, false, {}, {}, {}, 250, false},
    DeliveryCase{"PtyPlainTerminalHangsUp", std::nullopt, false, false, {}, {}, 100, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ExitTest, AnErrorReportWaitsForTheLastScreenToo) {
    line.unreadOutput = 100;
    wait.After(std::chrono::milliseconds(400), [&] { line.unreadOutput = 0; });
    const auto start = clock.Monotonic();
    EXPECT_EQ(ExpectExit([&] { door().ReportError(12, 53); }), 1);
    EXPECT_EQ((clock.Monotonic() - start).count(), 400);
}

// A caller who never stops sending: a byte every millisecond of the fake clock, for 100
// seconds at most (so a door that waited for the flood to end still ends its test).
class FloodingLine : public test::FakeLine {
public:
    explicit FloodingLine(test::FakeClock& clock) : clock_(clock) {}
    bool CharReady() override { return sentBytes < 100000; }
    uint8_t ReadChar() override {
        clock_.Advance(std::chrono::milliseconds(1));
        ++sentBytes;
        return 'x';
    }
    std::optional<size_t> UnreadOutput() override { return std::nullopt; }  // as on a pty
    int sentBytes = 0;

private:
    test::FakeClock& clock_;
};

TEST_F(ExitTest, AFloodDoesNotHoldTheDoorPastTheBoundOnItsWayOut) {
    FloodingLine flooding(clock);
    Door flooded(
        Door::Services{clock, console, wait, environment,
                       [&](const DoorState&, Door::LineKind) -> CallerLine& { return flooding; },
                       dir.path(), systemLog, files});
    flooded.DoorStartup((dir / "door.cfg").string() + " STDIO");
    flooded.core().state.ansiMode = true;
    const auto start = clock.Monotonic();
    EXPECT_EQ(ExpectExit([&] { flooded.ExitToBbs(Goodbye::Say); }), 0);
    EXPECT_LE((clock.Monotonic() - start).count(), kDeliveryBound.count() + 10);
    EXPECT_NE(flooding.sent.find("\x1b[6n"), std::string::npos);
}

class LocalExitTest : public test::DoorFixture {};

TEST_F(LocalExitTest, ALocalVisitReturnsToDosAndWritesNoDropFile) {
    StartLocal();
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Say); }), 0);
    const std::string screen = console.RowText(console.CursorRow() - 1);
    EXPECT_EQ(screen, "Returning you to DOS");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quandrix
