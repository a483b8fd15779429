// Every failure and refusal of the kit reaches the system log in words: which file, what
// failed and the system's reason, whatever the screens show.
#include <sys/stat.h>

#include "door_fixture.h"
#include "dropfiles/values.h"
#include "host_files.h"

namespace quandrix {
namespace {

class DoorErrorsTest : public test::DoorFixture {
protected:
    // Starts the door as the program's entry does (an Error goes to the error report) and
    // returns the exit status.
    int Start(const std::string& commandLine) {
        return ExpectExit([&] {
            try {
                door().DoorStartup(commandLine);
            } catch (const Error& e) {
                door().ReportError(e);
            }
            door().ExitToBbs(Goodbye::Skip);
        });
    }
    void WriteConfig(const std::string& dropFile) {
        dir.Write("door.cfg", test::KitConfiguration(dropFile, "\n"));
    }
};

struct StartFailure {
    const char* what;
    // Prepares the directory; returns the command line.
    std::function<std::string()> prepare;
    std::vector<std::string> logged;  // each must be in one line of the system log
};

TEST_F(DoorErrorsTest, EveryStartUpRefusalIsInTheSystemLogInWords) {
    const auto cfg = [&] { return (dir / "door.cfg").string() + " STDIO"; };
    const std::vector<StartFailure> failures = {
        {"no kit configuration named",
         [] { return std::string("STDIO"); },
         {"No Configuration file has been specified!", "\"STDIO\""}},
        {"the kit configuration missing",
         [&] { return (dir / "none.cfg").string() + " STDIO"; },
         {"cannot read", "none.cfg", "No such file or directory"}},
        {"the kit configuration short",
         [&] {
             dir.Write("door.cfg", "/srv/DOOR.SYS\nBBS\n");
             return cfg();
         },
         {"door.cfg has 2 lines; the kit configuration needs 4"}},
        {"a drop file of no known kind",
         [&] {
             WriteConfig((dir / "CALLER.TXT").string());
             return cfg();
         },
         {"CALLER.TXT", "Configuration error!  You must specify the path"}},
        {"the drop file missing",
         [&] {
             WriteConfig((dir / "DOOR.SYS").string());
             return cfg();
         },
         {"cannot read", "DOOR.SYS", "No such file or directory"}},
        {"the drop file unusable",
         [&] {
             dir.Write("DOOR.SYS", "COM1:\r\n");
             WriteConfig((dir / "DOOR.SYS").string());
             return cfg();
         },
         {"cannot start with the drop file " + (dir / "DOOR.SYS").string() + ": Error reading"}},
        {"a PCBOARD.SYS without a connect speed",
         [&] {
             dir.Write("PCBOARD.SYS", std::string(128, ' '));
             WriteConfig((dir / "PCBOARD.SYS").string());
             return cfg();
         },
         {"PCBOARD.SYS: it gives no connect speed"}},
        {"the drop file a FIFO",
         [&] {
             ::mkfifo((dir / "DOOR.SYS").c_str(), 0600);
             WriteConfig((dir / "DOOR.SYS").string());
             return cfg();
         },
         {"DOOR.SYS is not a regular file"}},
    };
    for (const StartFailure& failure : failures) {
        SCOPED_TRACE(failure.what);
        systemLog.lines.clear();
        std::filesystem::remove(dir / "DOOR.SYS");
        std::filesystem::remove(dir / "PCBOARD.SYS");
        std::filesystem::remove(dir / "door.cfg");
        EXPECT_EQ(Start(failure.prepare()), 1);
        // One line for the one ending.
        ASSERT_EQ(systemLog.lines.size(), 1u) << ::testing::PrintToString(systemLog.lines);
        for (const std::string& text : failure.logged) {
            EXPECT_TRUE(systemLog.Has(text))
                << "missing \"" << text << "\" in: " << systemLog.lines[0];
        }
    }
}

TEST_F(DoorErrorsTest, TheDropFileIsNamedAsTheSysopWroteIt) {
    // Synchronet's %f is XTRN.DAT for some drop-file types, a kind the door cannot read;
    // written in small letters, it is not to be named in capitals (no such file).
    std::filesystem::create_directory(dir / "node1");
    const std::string xtrn = (dir / "node1/xtrn.dat").string();
    const std::string missing = (dir / "node1/door.sys").string();
    dir.Write("door.cfg", test::KitConfiguration(xtrn));
    const struct {
        std::string words;
        std::string named;
    } cases[] = {
        {(dir / "door.cfg").string() + " STDIO", xtrn},
        {(dir / "door.cfg").string() + " STDIO DROPFILE=" + xtrn, xtrn},
        {(dir / "door.cfg").string() + " STDIO DROPFILE=" + missing, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        systemLog.lines.clear();
        // As the program runs it: a failure is reported.
        EXPECT_EQ(ExpectExit([&] {
                      try {
                          door().DoorStartup(c.words);
                      } catch (const Error& e) {
                          door().ReportError(e);
                      }
                  }),
                  1);
        ASSERT_EQ(systemLog.lines.size(), 1u);
        EXPECT_NE(systemLog.lines[0].find(c.named), std::string::npos) << systemLog.lines[0];
        EXPECT_EQ(systemLog.lines[0].find(UpperAscii(c.named)), std::string::npos)
            << systemLog.lines[0];
    }
}

TEST_F(DoorErrorsTest, AStaleDropFileIsANoteAndTheDoorStillStarts) {
    // Another caller's, five minutes old, in a node directory the host never cleans.
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    std::filesystem::last_write_time(
        dir / "DOOR.SYS", std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string()));
    door().DoorStartup((dir / "door.cfg").string() + " STDIO");
    EXPECT_TRUE(line.IsOpen());
    EXPECT_EQ(state.userName, "Jane Doe");
    ASSERT_EQ(systemLog.lines.size(), 1u) << ::testing::PrintToString(systemLog.lines);
    EXPECT_EQ(systemLog.notes, systemLog.lines);  // a note, not a failure
    EXPECT_NE(systemLog.lines[0].find("the drop file " + (dir / "DOOR.SYS").string() +
                                      " was last written "),
              std::string::npos)
        << systemLog.lines[0];
}

TEST_F(DoorErrorsTest, AnEndWithNoDropFileToWriteBackIsInTheSystemLog) {
    // Neither a local visit nor a drop file read: there is nothing to give back.
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Skip); }), 0);
    EXPECT_NE(ConsoleText().find("Error writing System File!!"), std::string::npos);
    EXPECT_TRUE(systemLog.Has("Error writing System File!! No drop file was read"));
}

TEST_F(DoorErrorsTest, AFailureTheDoorSurvivesIsInTheSystemLogToo) {
    StartCaller();
    door().ConsoleNote("cannot write /srv/bbs/bull/winners.ans: Permission denied");
    EXPECT_TRUE(systemLog.Has("cannot write /srv/bbs/bull/winners.ans: Permission denied"));
    EXPECT_TRUE(line.sent.empty());
}

TEST_F(DoorErrorsTest, AScreenFileThatCannotBeShownIsInTheSystemLog) {
    StartCaller();
    door().ShowFile((dir / "qd001.dat").string());
    EXPECT_TRUE(systemLog.Has("File not found! Cannot show " + (dir / "qd001.dat").string() +
                              ": No such file or directory"));
    std::filesystem::create_directory(dir / "qd002.dat");
    door().ShowFile((dir / "qd002.dat").string());
    EXPECT_TRUE(systemLog.Has((dir / "qd002.dat").string() + ": it is not a regular file"));
}

TEST_F(DoorErrorsTest, AWriteBackThatFailsIsInTheSystemLogAndTheErrorLog) {
    StartCaller();
    std::filesystem::remove(dir / "DOOR.SYS");
    std::filesystem::create_directory(dir / "DOOR.SYS");
    EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Skip); }), 1);
    ASSERT_EQ(systemLog.lines.size(), 1u);
    EXPECT_NE(systemLog.lines[0].find("DOOR.SYS"), std::string::npos) << systemLog.lines[0];
    // The error log keeps its one-line form: a code and a line number.
    EXPECT_EQ(dir.Read("LINTIX.ERR").rfind("Lintix: ERROR # ", 0), 0u) << dir.Read("LINTIX.ERR");
}

// A drop-file read or write-back the system refuses: the errno, and the door's code and
// text for it.
struct DropFileFault {
    int err;
    int code;
    const char* text;
    const char* reason;  // the system's words for err
};

const DropFileFault kDropFileFaults[] = {
    {ENOSPC, 61, "Disk Full", "No space left on device"},
    {EIO, 57, "Device I/O Error", "Input/output error"},
};

// The failure reached the sysop: the error's text and what failed on the console, both in
// one line of the system log, and the code in the error log.
void ExpectReported(const test::TempDir& dir, const test::FakeSystemLog& log,
                    const std::string& console, const DropFileFault& fault,
                    const std::string& what) {
    const std::string words = what + ": " + fault.reason;
    EXPECT_TRUE(
        log.Has(std::string(fault.text) + " (error " + std::to_string(fault.code) + "): " + words))
        << ::testing::PrintToString(log.lines);
    EXPECT_NE(console.find(fault.text), std::string::npos) << console;
    EXPECT_NE(console.find(words), std::string::npos) << console;
    EXPECT_NE(dir.Read("LINTIX.ERR").find("Lintix: ERROR #  " + std::to_string(fault.code) + " "),
              std::string::npos)
        << dir.Read("LINTIX.ERR");
}

TEST_F(DoorErrorsTest, AWriteBackTheSystemRefusesEndsWithItsCodeAndLeavesTheOldDropFile) {
    // DOOR.SYS rewritten whole; PCBOARD.SYS (without the BBS's files beside it) as its
    // record.
    const std::string pcboardSys =
        test::TempDir::ReadFile(test::Fixture("synchronet-linux-native/PCBOARD.SYS"));
    for (const char* name : {"DOOR.SYS", "PCBOARD.SYS"}) {
        for (const DropFileFault& fault : kDropFileFaults) {
            SCOPED_TRACE(std::string(name) + ": " + fault.text);
            std::filesystem::remove(dir / "LINTIX.ERR");
            dir.Write(name, name == std::string("DOOR.SYS") ? test::SampleDoorSys() : pcboardSys);
            WriteConfig((dir / name).string());
            door().DoorStartup((dir / "door.cfg").string() + " STDIO");
            const std::string asRead = dir.Read(name);
            systemLog.lines.clear();
            console.ClearAll();
            files.Inject(Fault{FileOp::WriteInPlace, name, 1, fault.err, std::nullopt});
            EXPECT_EQ(ExpectExit([&] { door().ExitToBbs(Goodbye::Skip); }), 1);
            files.Clear();
            EXPECT_EQ(dir.Read(name), asRead);
            ExpectReported(dir, systemLog, ConsoleText(), fault,
                           "cannot write " + (dir / name).string());
        }
    }
}

TEST_F(DoorErrorsTest, ADropFileReadTheSystemRefusesEndsWithItsCode) {
    // DOOR.SYS read whole; PCBOARD.SYS read as its record.
    for (const char* name : {"DOOR.SYS", "PCBOARD.SYS"}) {
        for (const DropFileFault& fault : kDropFileFaults) {
            SCOPED_TRACE(std::string(name) + ": " + fault.text);
            std::filesystem::remove(dir / "LINTIX.ERR");
            dir.Write(name, name == std::string("DOOR.SYS") ? test::SampleDoorSys()
                                                            : std::string(128, ' '));
            WriteConfig((dir / name).string());
            systemLog.lines.clear();
            console.ClearAll();
            files.Inject(Fault{FileOp::Read, name, 1, fault.err, std::nullopt});
            EXPECT_EQ(Start((dir / "door.cfg").string() + " STDIO"), 1);
            files.Clear();
            ExpectReported(dir, systemLog, ConsoleText(), fault,
                           "cannot read " + (dir / name).string());
        }
    }
}

}  // namespace
}  // namespace quandrix
