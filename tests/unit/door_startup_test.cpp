// Start-up: the command line, the kit configuration file, the drop file and ANSI detection.
#include "door_fixture.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

class StartupTest : public test::DoorFixture {};

TEST_F(StartupTest, ACallerOnStdioIsOnTheLineWhateverTheDropFileSays) {
    StartCaller(test::SampleDoorSys("COM0:"));  // Synchronet's port for a console caller
    EXPECT_FALSE(state.localMode);
    EXPECT_EQ(lineKind, Door::LineKind::Stdio);
    EXPECT_TRUE(line.IsOpen());
    EXPECT_EQ(state.userName, "Jane Doe");
    EXPECT_EQ(state.firstName, "Jane");
    EXPECT_EQ(state.bbsName, "Prairie Node BBS");
    EXPECT_EQ(state.sysopName, "Sam Sysop");
    EXPECT_EQ(time.doorStartMinute, 21 * 60 + 7);
}

TEST_F(StartupTest, IrqWordsAndTheLocalWord) {
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nBBS\nSam\nSysop\n");
    door().DoorStartup((dir / "door.cfg").string() + " /5 stdio");
    EXPECT_EQ(state.irq, 5);

    environment.Set("IRQ", "10");
    door().DoorStartup((dir / "door.cfg").string() + " /%irq% STDIO");
    EXPECT_EQ(state.irq, 10);
}

TEST_F(StartupTest, LocalCountsOnlyAsAWord) {
    // A configuration under a directory named "local" is not a local visit.
    std::filesystem::create_directories(dir / "usr" / "local");
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    dir.Write("usr/local/door.cfg", (dir / "DOOR.SYS").string() + "\r\nBBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "usr/local/door.cfg").string() + " STDIO");
    EXPECT_EQ(state.userName, "Jane Doe");
    EXPECT_FALSE(state.localMode);
}

TEST_F(StartupTest, ALocalVisitReadsNothing) {
    door().DoorStartup("nothing-here.cfg local");
    EXPECT_EQ(state.userName, "SysOp");
    EXPECT_EQ(state.minutesLeftAtEntry, 999);
    EXPECT_TRUE(state.localMode);
    EXPECT_TRUE(state.ansiMode);
    EXPECT_EQ(line.opens, 0);
}

TEST_F(StartupTest, DropFilePathsExpandTheBbsVariablesAndMatchAnyLetterCase) {
    std::filesystem::create_directories(dir / "pcb" / "node2");
    dir.Write("pcb/node2/door.sys", test::SampleDoorSys());
    environment.Set("PCBDRIVE", dir.path().string());
    environment.Set("PCBDIR", "/pcb/node2/");
    dir.Write("door.cfg", "  %PCBDRIVE%%PCBDIR%DOOR.SYS  \r\nBBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "door.cfg").string() + " STDIO");
    EXPECT_EQ(state.userName, "Jane Doe");
}

TEST_F(StartupTest, TheDropFileNameTheSysopWroteWinsOverAStaleOneInCapitals) {
    // A host that writes door.sys, beside a DOOR.SYS left from another setup.
    dir.Write("door.sys", test::SampleDoorSys());
    std::string stale = test::SampleDoorSys();
    stale.replace(stale.find("Jane Doe"), 8, "Old Caller");
    dir.Write("DOOR.SYS", stale);
    for (const char* name : {"door.sys", "DOOR.SYS"}) {
        SCOPED_TRACE(name);
        dir.Write("door.cfg", (dir / name).string() + "\r\nBBS\r\nSam\r\nSysop\r\n");
        door().DoorStartup((dir / "door.cfg").string() + " STDIO");
        EXPECT_EQ(state.userName, name == std::string("door.sys") ? "Jane Doe" : "Old Caller");
    }

    // And it is the file written back.
    dir.Write("door.cfg", (dir / "door.sys").string() + "\r\nBBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "door.cfg").string() + " STDIO");
    clock.Advance(std::chrono::minutes(10));
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Skip); }), 0);
    EXPECT_NE(dir.Read("door.sys").find("\r\n35\r\n"), std::string::npos);
    EXPECT_EQ(dir.Read("DOOR.SYS"), stale);

    // When the host removes its door.sys before the end, the stale one is not written.
    door().DoorStartup((dir / "door.cfg").string() + " STDIO");
    std::filesystem::remove(dir / "door.sys");
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Skip); }), 0);
    EXPECT_EQ(dir.Read("DOOR.SYS"), stale);
    EXPECT_FALSE(std::filesystem::exists(dir / "door.sys"));
}

// A DOOR.SYS cut short is an error for the error report: error 62, the file named in the
// system log, and nothing written back.
TEST_F(StartupTest, AShortDoorSysIsInputPastEndAndNothingIsWrittenBack) {
    const std::string cut = "COM2:\r\n38400\r\n";
    int status = -1;
    try {
        StartCaller(cut);
        ADD_FAILURE() << "a 2-line DOOR.SYS started the door";
    } catch (const Error& e) {
        status = ExpectExit([&] { door().ReportError(e); });
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(dir.Read("LINTIX.ERR").find("ERROR #  62  in Line"), std::string::npos);
    EXPECT_TRUE(systemLog.Has("Input Past End (error 62): " + (dir / "DOOR.SYS").string()))
        << (systemLog.lines.empty() ? "" : systemLog.lines.back());
    EXPECT_EQ(dir.Read("DOOR.SYS"), cut);
}

// What a reader did without reaches the sysop through the system log.
TEST_F(StartupTest, APcboardSysWithoutTheBbsFilesIsPlayedAndTheMissingFileLogged) {
    dir.Write("PCBOARD.SYS", TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                               "dropfiles/wwiv-linux-remote/pcboard.sys"));
    dir.Write("door.cfg", (dir / "PCBOARD.SYS").string() + "\r\nBBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "door.cfg").string() + " STDIO");
    EXPECT_EQ(state.userName, "JDOE");
    EXPECT_TRUE(systemLog.Has("The BBS configuration file " + (dir / "PCBOARD.DAT").string() +
                              " does not exist"));
}

TEST_F(StartupTest, BadConfigurationsEndTheProgramOrRaiseRunTimeErrors) {
    EXPECT_EQ(ExpectExit([&] { door().DoorStartup(""); }), 1);
    EXPECT_NE(console.RowText(20).find("No Configuration file has been specified!"),
              std::string::npos);

    try {
        door().DoorStartup((dir / "missing.cfg").string());
        ADD_FAILURE() << "no error for a missing configuration file";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
    dir.Write("short.cfg", "DOOR.SYS\r\nBBS\r\n");
    try {
        door().DoorStartup((dir / "short.cfg").string());
        ADD_FAILURE() << "no error for a short configuration file";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::InputPastEnd);
    }
    dir.Write("odd.cfg", (dir / "CALLER.TXT").string() + "\r\nBBS\r\nSam\r\nSysop\r\n");
    EXPECT_EQ(ExpectExit([&] { door().DoorStartup((dir / "odd.cfg").string()); }), 1);
    EXPECT_NE(ConsoleText().find(
                  "Configuration error!  You must specify the path to one of the following:"),
              std::string::npos);
}

TEST_F(StartupTest, TheDropFileWordTakesThePlaceOfTheConfigurationsFirstLine) {
    // Two node directories whose names differ only in letter case: the word's path is
    // read as written, and it wins over the configuration's first line.
    std::filesystem::create_directories(dir / "Node1");
    std::filesystem::create_directories(dir / "NODE1");
    std::string other = test::SampleDoorSys();
    other.replace(other.find("Jane Doe"), 8, "Joe Bloggs");
    dir.Write("Node1/door.sys", test::SampleDoorSys());
    dir.Write("NODE1/DOOR.SYS", other);
    dir.Write("all.cfg", (dir / "NODE1/DOOR.SYS").string() + "\r\nBBS\r\nSam\r\nSysop\r\n");
    const std::string word = (dir / "Node1/door.sys").string();
    const struct {
        std::string words;
        std::string caller;
        std::string dropFilePath;
    } cases[] = {
        {"STDIO DROPFILE=" + word, "Jane Doe", word},
        {"dropfile=" + word + " stdio", "Jane Doe", word},
        {"STDIO", "Joe Bloggs", (dir / "NODE1/DOOR.SYS").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        state = DoorState{};
        door().DoorStartup((dir / "all.cfg").string() + " " + c.words);
        EXPECT_EQ(state.userName, c.caller);
        EXPECT_EQ(state.dropFilePathAsWritten, c.dropFilePath);
        EXPECT_EQ(state.dropFileKind, DropFileKind::DoorSys);
    }

    // The word names the drop file only; the kit configuration is still needed.
    EXPECT_EQ(ExpectExit([&] { door().DoorStartup("DROPFILE=" + word + " STDIO"); }), 1);
    EXPECT_TRUE(systemLog.Has("No Configuration file has been specified!"));
}

TEST_F(StartupTest, AnAnsiTerminalIsDetectedAsSoonAsItAnswers) {
    StartCaller();
    state.ansiMode = false;
    line.sends.clear();
    wait.After(80ms, [this] { line.Arrive("\x1b[12;1R"); });
    // Then the UTF-8 probe, as a code page 437 terminal answers it.
    wait.After(120ms, [this] { line.Arrive("\x1b[12;3R"); });
    const auto start = clock.Monotonic();
    door().DetectAnsi();
    EXPECT_TRUE(state.ansiMode);
    EXPECT_EQ(line.sends.at(0), " \x1b[6n");
    EXPECT_EQ(line.sends.at(1), "\xc3\xa9\x1b[6n");
    EXPECT_LT(clock.Monotonic() - start, 200ms);
    EXPECT_EQ(line.Waiting(), 0u);
    EXPECT_FALSE(state.utf8Terminal);
}

TEST_F(StartupTest, ASilentTerminalIsPlainAndALateAnswerStaysBuffered) {
    StartCaller();
    state.ansiMode = false;
    wait.After(3s, [this] { line.Arrive("\x1b[12;1R"); });
    const auto start = clock.Monotonic();
    door().DetectAnsi();
    EXPECT_FALSE(state.ansiMode);
    EXPECT_GE(clock.Monotonic() - start, 2s);
    EXPECT_LT(clock.Monotonic() - start, 3s);
    wait.WaitForInput(2s);
    EXPECT_EQ(line.Waiting(), 7u);
}

// A caller who floods the line while the door asks the terminal what it is: detection and
// the UTF-8 probe end at their deadlines whatever keeps arriving (bytes take 1 ms per 100
// to arrive on the fake clock; after 5 seconds' worth the flood stops, so that a door that
// never looked at the clock ends too, late).
TEST_F(StartupTest, AFloodEndsDetectionAndTheProbeAtTheirDeadlines) {
    struct Case {
        std::string name;
        std::string flood;
        std::string report;  // arrives within the flood after its first 1000 bytes (10 ms)
        bool ansiMode;
        size_t requests;  // position requests sent: 2 with the probe
        std::chrono::milliseconds took;
    };
    const Case cases[] = {
        {"plain noise", "x", "", false, 1, 2000ms},
        {"ANSI without a report", "\x1b[12;", "", true, 1, 2000ms},
        {"a report in noise, then noise for the probe", "\x1b[5;", "\x1b[5;2R", true, 2, 1010ms},
        {"a report in plain noise", "xyz", "\x1b[5;2R", true, 2, 1010ms},
        {"reports for ever", "\x1b[5;2R", "", true, 2, 0ms},
    };
    constexpr size_t kFloodBytes = 500000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCaller();
        state.ansiMode = false;
        line.sends.clear();
        line.bytesRead = 0;
        line.flood = c.flood;
        line.onRead = [&] {
            if (line.bytesRead % 100 == 0) clock.Advance(1ms);
            if (line.bytesRead == 1000) line.Arrive(c.report);
            if (line.bytesRead == kFloodBytes) line.flood.clear();
        };
        const auto start = clock.Monotonic();
        door().DetectAnsi();
        const auto took = clock.Monotonic() - start;
        line.onRead = nullptr;
        line.flood.clear();
        EXPECT_EQ(state.ansiMode, c.ansiMode);
        EXPECT_FALSE(state.utf8Terminal);
        EXPECT_GE(took, c.took);
        EXPECT_LE(took, c.took + 2ms);
        EXPECT_LT(line.bytesRead, kFloodBytes);
        size_t requests = 0;
        for (const std::string& sent : line.sends) {
            requests += sent.find("\x1b[6n") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(requests, c.requests);
    }
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

TEST_F(StartupTest, TheSocketWordPutsTheCallerOnThatDescriptor) {
    StartCaller(test::SampleDoorSys("COM0:"), "socket=7");
    EXPECT_EQ(lineKind, Door::LineKind::Socket);
    EXPECT_EQ(state.socketHandle, 7);
    EXPECT_FALSE(state.localMode);
    EXPECT_TRUE(line.IsOpen());
}

TEST_F(StartupTest, ASocketWordWithoutADescriptorNumberIsAnError) {
    for (const char* word : {"SOCKET=", "SOCKET=X", "SOCKET=-1", "SOCKET=3A"}) {
        try {
            StartCaller(test::SampleDoorSys(), word);
            ADD_FAILURE() << word;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::BadFileNumber) << word;
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

TEST_F(StartupTest, TheDoorTakesItsIdentityFromTheGame) {
    Door kitDoor(
        Door::Services{clock, console, wait, environment,
                       [this](const DoorState&, Door::LineKind) -> CallerLine& { return line; },
                       dir.path(), systemLog, files},
        DoorIdentity{"Kit Door", " v1", "KIT1", 90});
    kitDoor.DoorStartup("LOCAL");
    EXPECT_EQ(kitDoor.core().state.doorId, "KIT1");
    EXPECT_EQ(kitDoor.core().state.keyboardTimeout, 90);
    EXPECT_NE(console.RowText(24).find("Kit Door v1"), std::string::npos) << console.RowText(24);
}

}  // namespace
}  // namespace quandrix
