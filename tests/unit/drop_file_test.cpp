#include "dropfiles/drop_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drivers/errors.h"
#include "drivers/files.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"
#include "fakes.h"

namespace quandrix {
namespace {

using test::TempDir;

std::filesystem::path Fixture(const std::string& relative) {
    return std::filesystem::path(QUANDRIX_FIXTURES_DIR) / "dropfiles" / relative;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

TEST(DropFileValues, TextIsTrimmedOfBlanksOnly) {
    EXPECT_EQ(TrimBlanks("  Jane Doe  "), "Jane Doe");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks(""), "");
    EXPECT_EQ(TrimBlanks("\tA \t"), "\tA \t");
}

TEST(DropFileValues, NumbersRoundHalvesToEvenAndClampToTheFieldsRange) {
    struct Case {
        std::string text;
        int16_t as16;
        int32_t as32;
    };
    const Case cases[] = {
        {"7", 7, 7},
        {"  7", 7, 7},
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"+8", 8, 8},
        {"-45", -45, -45},
        {"0045", 45, 45},
        {"2.5", 2, 2},
        {"3.5", 4, 4},
        {"-2.5", -2, -2},
        {"-3.5", -4, -4},
        {"0.5", 0, 0},
        {"2.50001", 3, 3},
        {"2.4999", 2, 2},
        {"7.", 7, 7},
        {"1e5", 1, 1},
        {"1 000", 1, 1},
        {"32767.5", 32767, 32768},
        {"99999999999", 32767, 2147483647},
        {"-99999999999", -32768, -2147483647 - 1},
        {"123456789012345678901234567890", 32767, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(NumberValue16(c.text), c.as16);
        EXPECT_EQ(NumberValue32(c.text), c.as32);
    }
    EXPECT_EQ(FormatNumber(-12), "-12");
    EXPECT_EQ(FormatNumber(0), "0");
    EXPECT_EQ(FormatNumber(2147483647), "2147483647");
}

TEST(DropFileValues, ALineBeyondTheEndIsEmpty) {
    const std::vector<std::string> lines = {"one", "two"};
    EXPECT_EQ(LineAt(lines, 2), "two");
    EXPECT_EQ(LineAt(lines, 3), "");
    EXPECT_EQ(LineAt(lines, 0), "");
}

TEST(SplitTextLines, EveryLineEndReadsTheSameAndTheFirstIsRemembered) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
        std::string lineEnd;
    };
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}, "\n"},
        {"a\r\nb\r\n", {"a", "b"}, "\r\n"},
        {"a\r\r\nb\r\r\n", {"a", "b"}, "\r\n"},
        {"a\nb\r\nc\r\r\nd", {"a", "b", "c", "d"}, "\n"},
        {"a\r\nb\nc\n", {"a", "b", "c"}, "\r\n"},
        {"a\nb\r", {"a", "b"}, "\n"},
        {"only", {"only"}, "\r\n"},
        {"", {}, "\r\n"},
        {"\n\n", {"", ""}, "\n"},
        {" a \n", {" a "}, "\n"},
        {"a\rb\n", {"a\rb"}, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const TextLines text = SplitTextLines(c.bytes);
        EXPECT_EQ(text.lines, c.lines);
        EXPECT_EQ(text.lineEnd, c.lineEnd);
    }
}

TEST(SplitTextLines, AHostFileWithMixedLineEndsReadsAsIfAllWereLf) {
    const std::string bytes = ReadWholeFile(Fixture("wwiv-linux-remote/callinfo.bbs"));
    std::string lfOnly;
    for (char c : bytes) {
        if (c != '\r') {
            lfOnly += c;
        }
    }
    ASSERT_NE(bytes, lfOnly);
    const TextLines mixed = SplitTextLines(bytes);
    EXPECT_EQ(mixed.lines, SplitTextLines(lfOnly).lines);
    EXPECT_EQ(mixed.lineEnd, "\r\n");
}

TEST(LoadDropFileLines, StoresTrimmedLinesAndTheLineEnd) {
    DoorState s;
    s.dropFileLines = {"old"};
    LoadDropFileLines(s, "  COM2: \nA     \n\n");
    EXPECT_EQ(s.dropFileLines, (std::vector<std::string>{"COM2:", "A", ""}));
    EXPECT_EQ(s.dropFileLineEnd, "\n");
}

DropFileProblem ProblemFor(const std::string& path) {
    DoorState s;
    s.dropFilePath = path;
    try {
        ReadDropFile(s, {});
    } catch (const DropFileProblem& p) {
        return p;
    }
    ADD_FAILURE() << path << " was read";
    return {};
}

TEST(ReadDropFile, TheNameSelectsTheKind) {
    struct Case {
        std::string path;
        std::string kindName;  // as the problem names it
    };
    const Case cases[] = {
        {"/BBS/NODE2/PCBOARD.SYS", "PCBOARD.SYS"}, {"PCBOARD.SYS", "PCBOARD.SYS"},
        {"/BBS/USERS.SYS", "USERS.SYS"},           {"C:\\PCB\\CALLINFO.BBS", "CALLINFO.BBS"},
        {"/BBS/CHAIN.TXT", "CHAIN.TXT"},           {"/BBS/DORINFO1.DEF", "DORINFOx.DEF"},
        {"XDORINFO.DEF", "DORINFOx.DEF"},          {"DORINFO1.TXT", "DORINFOx.DEF"},
        {"/BBS/SFDOORS.DAT", "SFDOORS.DAT"},       {"/BBS/USERINFO.DAT", "USERINFO.DAT"},
        {"/BBS/GTUSER.BBS", "GTUSER.BBS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DropFileProblem p = ProblemFor(c.path);
        EXPECT_EQ(p.lines,
                  (std::vector<std::string>{
                      "", c.kindName + " drop files are not supported yet; use DOOR.SYS."}));
    }
}

TEST(ReadDropFile, ANameOfNoKindIsAConfigurationError) {
    const std::vector<std::string> expected = {
        "", "Configuration error!  You must specify the path to one of the following:",
        "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
        "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or GTUSER.BBS."};
    for (const std::string path :
         {"/BBS/DOOR32.SYS", "/BBS/DOOR.SYS.BAK", "", "/DORINFO/NODE.CFG"}) {
        SCOPED_TRACE(path);
        const DropFileProblem p = ProblemFor(path);
        EXPECT_EQ(p.lines, expected);
        EXPECT_TRUE(p.beep);
        EXPECT_EQ(p.waitSeconds, 3);
    }
}

TEST(ReadDropFile, ReadsDoorSysByItsRealNameAndDerivesTheVisit) {
    struct Case {
        std::string file;
        std::string firstName;
        int localMode;
    };
    const Case cases[] = {
        {"synchronet-linux-native/DOOR.SYS", "", 0},  // "JDoe" has no blank
        {"synchronet-linux-native-local/DOOR.SYS", "", 1},
        {"enigma/DOOR.SYS", "Jane", 0},
        {"wwiv-linux-remote/door.sys", "Jane", 1},  // "COM2" without the colon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        s.dropFilePath = Upper(Fixture(c.file).string());  // as the kit hands it over
        ReadDropFile(s, {});
        EXPECT_EQ(s.dropFileKind, DropFileKind::DoorSys);
        EXPECT_EQ(s.node, 2);
        EXPECT_EQ(s.firstName, c.firstName);
        EXPECT_EQ(s.localMode, c.localMode);
    }
}

TEST(ReadDropFile, AFirstNameAlreadySetIsKept) {
    DoorState s;
    s.firstName = "Janet";
    s.dropFilePath = Fixture("enigma/DOOR.SYS").string();
    ReadDropFile(s, {});
    EXPECT_EQ(s.firstName, "Janet");
}

TEST(ReadDropFile, AMissingFileIsFileNotFound) {
    TempDir dir;
    DoorState s;
    s.dropFilePath = (dir / "DOOR.SYS").string();
    try {
        ReadDropFile(s, {});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

TEST(WriteDropFile, WritesDoorSysBackIntoTheFileOfItsRealName) {
    TempDir dir;
    const std::string original = ReadWholeFile(Fixture("wwiv-linux-remote/door.sys"));
    dir.Write("door.sys", original);
    DoorState s;
    s.dropFilePath = (dir / "DOOR.SYS").string();
    ReadDropFile(s, {});
    s.timeLeftMinutes = 30;
    WriteDropFile(s);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"door.sys"});
    const std::string written = dir.Read("door.sys");
    EXPECT_NE(written.find("\n30\nGR\n"), std::string::npos);
    EXPECT_EQ(written.size(), original.size());  // "44" became "30", "06/10/25" "06-10-25"
}

TEST(WriteDropFile, UserInfoDatWritesTheDoorSysBesideIt) {
    TempDir dir;
    dir.Write("DOOR.SYS", ReadWholeFile(Fixture("enigma/DOOR.SYS")));
    DoorState s;
    s.dropFilePath = (dir / "DOOR.SYS").string();
    ReadDropFile(s, {});
    s.dropFileKind = DropFileKind::UserInfoDat;
    s.dropFilePath = (dir / "USERINFO.DAT").string();
    s.timeLeftMinutes = 12;
    WriteDropFile(s);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_NE(dir.Read("DOOR.SYS").find("\r\n12\r\nGR\r\n"), std::string::npos);
}

TEST(WriteDropFile, KindsTheBbsNeverReadsBackWriteNothing) {
    for (DropFileKind kind :
         {DropFileKind::None, DropFileKind::ChainTxt, DropFileKind::GtUserBbs}) {
        TempDir dir;
        DoorState s;
        s.dropFileKind = kind;
        s.dropFilePath = (dir / "CHAIN.TXT").string();
        WriteDropFile(s);
        EXPECT_TRUE(dir.Names().empty());
    }
}

TEST(WriteDropFile, AFileThatCannotBeWrittenIsAnErrorAndKindsNotBuiltRefuse) {
    TempDir dir;
    DoorState s;
    s.dropFileKind = DropFileKind::DoorSys;
    s.dropFilePath = (dir / "NO-SUCH-DIR" / "DOOR.SYS").string();
    EXPECT_THROW(WriteDropFile(s), Error);

    s.dropFileKind = DropFileKind::PcboardSys;
    s.dropFilePath = (dir / "PCBOARD.SYS").string();
    EXPECT_THROW(WriteDropFile(s), Error);
    EXPECT_TRUE(dir.Names().empty());
}

TEST(LocalVisitDefaults, MakeTheSysopALocalCaller) {
    DoorState s;
    LocalVisitDefaults(s, LocalTime{2000, 6, 4, 9, 5, 59});
    EXPECT_EQ(s.userName, "SysOp");
    EXPECT_EQ(s.firstName, "SysOp");
    EXPECT_EQ(s.minutesLeftAtEntry, 999);
    EXPECT_EQ(s.timesOn, 1);
    EXPECT_EQ(s.comPort, 1);
    EXPECT_EQ(s.isSysop, 1);
    EXPECT_EQ(s.localMode, 1);
    EXPECT_EQ(s.node, 1);
    EXPECT_EQ(s.localDisplay, -1);
    EXPECT_EQ(s.logonTimeText, "09:05");
    EXPECT_EQ(s.logonMinute, 545);
    EXPECT_EQ(s.lastDateOn, "06-04-00");
    EXPECT_EQ(s.baudRate, "LOCAL");
    EXPECT_EQ(s.portRate, "LOCAL");
    EXPECT_EQ(s.ansiMode, -1);
    EXPECT_EQ(s.colorMode, -1);
    EXPECT_EQ(s.bbsName, "Local");
    EXPECT_EQ(s.dropFileKind, DropFileKind::None);

    LocalVisitDefaults(s, LocalTime{2025, 12, 31, 23, 59, 0});
    EXPECT_EQ(s.logonTimeText, "23:59");
    EXPECT_EQ(s.logonMinute, 1439);
    EXPECT_EQ(s.lastDateOn, "12-31-25");
}

}  // namespace
}  // namespace quandrix
