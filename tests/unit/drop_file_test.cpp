/*
 * Checks what the readers and writers of the drop file kinds have in common: number and line
 * parsing, the choice of a kind by the path's name, the visit derived from the file, and the
 * write-back. The visit tests put a fixture into a TempDir, call Read, set timeLeftMinutes and
 * call WriteDropFile, so that the fixtures stay as they are and dir.Names() shows an extra file.
 * WriteDropFile goes by the kind stored in the DoorState, so a read comes first except where a
 * test sets dropFileKind by hand. Later tests feed names with control characters, oversized files
 * and arbitrary bytes.
 */
#include "dropfiles/drop_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "drivers/environment.h"
#include "drivers/files.h"
#include "dropfiles/callinfo_bbs.h"
#include "dropfiles/chain_txt.h"
#include "dropfiles/dorinfo_def.h"
#include "dropfiles/gtuser_bbs.h"
#include "dropfiles/sfdoors_dat.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/userinfo_dat.h"
#include "dropfiles/values.h"
#include "fakes.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::TempDir;

using test::Fixture;

// Only ASCII letters change; other bytes pass as they are. It makes the path the way the kit hands
// it over, so the reader has to find the file's real spelling itself.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// A tab is not a blank here, so it also shields the blank next to it: "\tA \t" comes back whole.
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
        std::string unclamped;  // NumberText: for lines only given back
    };
    // Reading starts after leading blanks and stops at the first character that cannot continue a
    // number, so 12abc is 12 and 1e5 is 1; with no digits the value is 0. Halves go to the even
    // neighbour: 2.5 gives 2, 3.5 gives 4 and 99.5 gives 100. 32767.5 rounds to 32768, which fits
    // as32 but is held at 32767 in as16. NumberText is not clamped, so even 30 digits come back
    // unchanged.
    const Case cases[] = {
        {"7", 7, 7, "7"},
        {"  7", 7, 7, "7"},
        {"12abc", 12, 12, "12"},
        {"abc", 0, 0, "0"},
        {"", 0, 0, "0"},
        {"-", 0, 0, "0"},
        {"+8", 8, 8, "8"},
        {"-45", -45, -45, "-45"},
        {"0045", 45, 45, "45"},
        {"2.5", 2, 2, "2"},
        {"3.5", 4, 4, "4"},
        {"-2.5", -2, -2, "-2"},
        {"-3.5", -4, -4, "-4"},
        {"0.5", 0, 0, "0"},
        {"2.50001", 3, 3, "3"},
        {"2.4999", 2, 2, "2"},
        {"7.", 7, 7, "7"},
        {"1e5", 1, 1, "1"},
        {"1 000", 1, 1, "1"},
        {"32767.5", 32767, 32768, "32768"},
        {"99999999999", 32767, 2147483647, "99999999999"},
        {"-99999999999", -32768, -2147483647 - 1, "-99999999999"},
        {"4294967295", 32767, 2147483647, "4294967295"},
        {"-0.5", 0, 0, "0"},
        {"99.5", 100, 100, "100"},
        {"-999.7", -1000, -1000, "-1000"},
        {"123456789012345678901234567890", 32767, 2147483647, "123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(NumberValue16(c.text), c.as16);
        EXPECT_EQ(NumberValue32(c.text), c.as32);
        EXPECT_EQ(NumberText(c.text), c.unclamped);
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
    // All CRs directly before an LF belong to the line end, and so does a CR at the end of the
    // text; a CR elsewhere stays in its line. The first line end decides what is remembered, and
    // CR CR LF is remembered as CR LF. A text without an LF gets CR LF. A last line without an end
    // counts, but a final line end starts no further empty line, so two LFs make two lines, not
    // three.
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
    // If the fixture held no CR, both sides would be the same text and the comparison below would
    // prove nothing.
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

// Environment and clock are passed in as arguments, which keeps the machine's own variables out of
// the results and fixes the logon at 21:27.
const MapEnvironment kNoVariables;
const LocalTime kNow{2025, 6, 14, 21, 27, 0};

void Read(DoorState& s, const std::vector<std::string>& kitConfigExtraLines = {}) {
    ReadDropFile(s, kitConfigExtraLines, kNoVariables, kNow, RealFileSystem::Instance());
}

// Gives the problem back so that its fields can be compared. An exception of another type leaves
// this function and fails the test; if the path is read after all, the failure is recorded and an
// empty problem is returned.
DropFileProblem ProblemFor(const std::string& path) {
    DoorState s;
    s.dropFilePath = path;
    try {
        Read(s);
    } catch (const DropFileProblem& p) {
        return p;
    }
    ADD_FAILURE() << path << " was read";
    return {};
}

// The kind a path selects. Every reader records its kind before it opens its file, so a
// missing file shows the choice. A DOOR.SYS lies in the directory for USERINFO.DAT.
DropFileKind KindSelectedBy(const std::string& name) {
    TempDir dir;
    dir.Write("DOOR.SYS", ReadWholeFile(Fixture("enigma/DOOR.SYS")));
    // Declared outside the try block, so that the kind recorded before the throw can still be
    // returned. For DOOR.SYS the file exists, and it is read to the end without an exception.
    DoorState s;
    s.dropFilePath = (dir / name).string();
    try {
        Read(s);
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound) << e.what();
    }
    return s.dropFileKind;
}

TEST(ReadDropFile, TheNameSelectsTheKind) {
    struct Case {
        std::string name;
        DropFileKind kind;
    };
    // Text before the name does not matter for NODEUSERS.SYS and XDORINFO.DEF, and DORINFO1 is
    // recognised under another extension as well.
    const Case cases[] = {
        {"PCBOARD.SYS", DropFileKind::PcboardSys},   {"USERS.SYS", DropFileKind::UsersSys},
        {"NODEUSERS.SYS", DropFileKind::UsersSys},   {"DOOR.SYS", DropFileKind::DoorSys},
        {"CALLINFO.BBS", DropFileKind::CallInfoBbs}, {"CHAIN.TXT", DropFileKind::ChainTxt},
        {"DORINFO1.DEF", DropFileKind::DorInfoDef},  {"XDORINFO.DEF", DropFileKind::DorInfoDef},
        {"DORINFO1.TXT", DropFileKind::DorInfoDef},  {"SFDOORS.DAT", DropFileKind::SfDoorsDat},
        {"USERINFO.DAT", DropFileKind::UserInfoDat}, {"GTUSER.BBS", DropFileKind::GtUserBbs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KindSelectedBy(c.name), c.kind);
    }
}

// The console's sysop flag belongs to PCBOARD.SYS and USERS.SYS alone.
TEST(DropFileKinds, OnlyPcboardSysAndUsersSysAreOfThePcboardFamily) {
    // The loop relies on the kinds being numbered without gaps and on Door32Sys being the last; a
    // kind placed after it would go unchecked.
    for (int k = 0; k <= static_cast<int>(DropFileKind::Door32Sys); ++k) {
        const auto kind = static_cast<DropFileKind>(k);
        EXPECT_EQ(PcboardFamily(kind),
                  kind == DropFileKind::PcboardSys || kind == DropFileKind::UsersSys)
            << k;
    }
}

TEST(ReadDropFile, ANameOfNoKindIsAConfigurationError) {
    const std::vector<std::string> expected = {
        "", "Configuration error!  You must specify the path to one of the following:",
        "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
        "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or GTUSER.BBS."};
    // Near misses: a name with something after it is no match (DOOR.SYS.BAK, CHAIN.TXT2), and
    // DORINFO in a directory's name does not select the kind. The empty path must end in the same
    // problem and not in a failed open.
    for (const std::string path :
         {"/BBS/DOOR33.SYS", "/BBS/DOOR.SYS.BAK", "", "/DORINFO/NODE.CFG", "/BBS/CHAIN.TXT2"}) {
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
        bool localMode;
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
        Read(s);
        EXPECT_EQ(s.dropFileKind, DropFileKind::DoorSys);
        EXPECT_EQ(s.node, 2);
        EXPECT_EQ(s.firstName, c.firstName);
        EXPECT_EQ(s.localMode, c.localMode);
    }
}

TEST(ReadDropFile, AFirstNameAlreadySetIsKeptAndAReadersLocalModeIsOverruled) {
    // ReadDropFile fills the first name from the caller's full name only where it is empty, so a
    // value set earlier is not replaced by the file's Jane.
    DoorState s;
    s.firstName = "Janet";
    s.dropFilePath = Fixture("enigma/DOOR.SYS").string();
    Read(s);
    EXPECT_EQ(s.firstName, "Janet");

    // CHAIN.TXT gives no local mode of its own; a speed other than "LOCAL" is a remote
    // visit whatever the record held before.
    DoorState chain;
    // Set to the wrong value first, so that the test can tell a derived false from a field that
    // was left alone.
    chain.localMode = true;
    chain.dropFilePath = Fixture("synchronet-linux-native-local/CHAIN.TXT").string();
    Read(chain);
    EXPECT_EQ(chain.baudRate, "38400");
    EXPECT_FALSE(chain.localMode);
}

TEST(ReadDropFile, AMissingFileIsFileNotFound) {
    TempDir dir;
    for (const char* name : {"DOOR.SYS", "CALLINFO.BBS", "DORINFO1.DEF", "GTUSER.BBS"}) {
        SCOPED_TRACE(name);
        DoorState s;
        s.dropFilePath = (dir / name).string();
        try {
            Read(s);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
        }
    }
}

// A visit of every text kind through ReadDropFile and WriteDropFile, on the host's file
// under its own name: the right reader, the visit it derives, and the write-back into the
// same file by the kind's writer (each puts the time left on its own line), or nothing.
TEST(DropFileVisits, EveryTextKindIsReadByItsNameAndWrittenBackIntoTheHostsFile) {
    struct Case {
        std::string file;
        DropFileKind kind;
        bool localMode;
        std::string firstName;
        int node;
        int timeLeftLine;  // 0: nothing is written back
        std::string timeLeftText;
    };
    // Each line number is the place of the time left in that format: 5 in CALLINFO.BBS, 7 in
    // SFDOORS.DAT, 12 in a DORINFOx.DEF. Only the last has a blank before the 30.
    const Case cases[] = {
        {"synchronet-linux-native/CALLINFO.BBS", DropFileKind::CallInfoBbs, 0, "", 2, 5, "30"},
        {"synchronet-linux-native-local/CALLINFO.BBS", DropFileKind::CallInfoBbs, 1, "", 2, 5,
         "30"},
        {"wwiv-linux-remote/callinfo.bbs", DropFileKind::CallInfoBbs, 1, "Jane", 1, 5, "30"},
        {"synchronet-linux-native/CHAIN.TXT", DropFileKind::ChainTxt, 0, "JANE", 1, 0, ""},
        {"wwiv-linux-remote/chain.txt", DropFileKind::ChainTxt, 0, "Jane", 1, 0, ""},
        {"enigma/DORINFO2.DEF", DropFileKind::DorInfoDef, 0, "JDoe", 2, 12, " 30"},
        {"synchronet-linux-native-local/DORINFO1.DEF", DropFileKind::DorInfoDef, 1, "JDOE", 1, 12,
         " 30"},
        {"wwiv-linux-remote/dorinfo1.def", DropFileKind::DorInfoDef, 0, "JDOE", 1, 12, " 30"},
        {"synchronet-linux-native/SFDOORS.DAT", DropFileKind::SfDoorsDat, 0, "JDoe", 2, 7, "30"},
        {"ours/GTUSER.BBS", DropFileKind::GtUserBbs, 0, "JANE", 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        // The copy keeps the host's spelling, such as callinfo.bbs, while the path below is upper
        // case; the write must land in that same file.
        const std::string name = std::filesystem::path(c.file).filename().string();
        const std::string original = ReadWholeFile(Fixture(c.file));
        dir.Write(name, original);
        DoorState s;
        s.dropFilePath = Upper((dir / name).string());
        Read(s, {"COM2", "2"});
        EXPECT_EQ(s.dropFileKind, c.kind);
        EXPECT_EQ(s.localMode, c.localMode);
        EXPECT_EQ(s.firstName, c.firstName);
        EXPECT_EQ(s.node, c.node);

        s.timeLeftMinutes = 30;
        WriteDropFile(s, kNow, RealFileSystem::Instance());
        // A single name means that neither a temporary file nor a second, upper-case file was left
        // beside the original.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
        const std::string written = dir.Read(name);
        if (c.timeLeftLine == 0) {
            EXPECT_EQ(written, original);
        } else {
            const std::vector<std::string> lines = SplitTextLines(written).lines;
            ASSERT_GE(lines.size(), static_cast<size_t>(c.timeLeftLine));
            EXPECT_EQ(lines[static_cast<size_t>(c.timeLeftLine) - 1], c.timeLeftText);
        }
    }
}

// The bytes with line n (1 is the first) replaced by text, its line end kept.
std::string WithLine(const std::string& bytes, int n, const std::string& text) {
    // After n - 1 steps start is just past the LF that ends line n - 1. The text must have that
    // many LFs: a failed find gives npos, and npos + 1 wraps to 0, back to the first line.
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = bytes.find('\n', start) + 1;
    // Stopping at the first CR or LF leaves a CR LF whole; a last line without an end runs to the
    // end of the text.
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    return bytes.substr(0, start) + text + bytes.substr(end);
}

// The bytes with a fixed-width field of a binary record replaced by text, padded with blanks.
std::string WithField(std::string bytes, size_t offset, size_t width, const std::string& text) {
    std::string field = text;
    // resize pads a short text and cuts a long one, so the field keeps its width and the fields
    // after it keep their offsets.
    field.resize(width, ' ');
    return bytes.replace(offset, width, field);
}

// A handle with a title change, a clear screen, BEL, DEL, and the PC character set's cent
// sign (0x9B, which an 8-bit terminal could take for CSI): the door keeps only what it can
// show as text. The name goes back to the BBS as the BBS wrote it.
const std::string kHostileFirst =
    "Jo\x1b]0;X\x07\x1b[2J\x9b"
    "1m\x7f";
const std::string kHostileName = kHostileFirst + " Doe";
// Four bytes go, the two ESC, the BEL and the DEL, so 20 become 16; the printable rest of each
// sequence stays, and so does 0x9B. The literal is split before the 1 because that digit would
// otherwise be read as part of the \x9b escape.
const std::string kShownName =
    "Jo]0;X[2J\x9b"
    "1m Doe";

// One kind for the hostile-name test. bytes is a function, so a case's fixture is read only when
// its turn comes; besideName is empty when the kind needs no second file.
struct HostileCase {
    std::string kind;
    std::string fileName;                   // the drop file, in the visit's directory
    std::function<std::string()> bytes;     // its bytes, the hostile name in them
    std::string besideName, besideFixture;  // a file the kind reads with it
    int nameLine;                           // the line written back as read; 0: none
};

std::vector<HostileCase> HostileCases() {
    // The lambdas below take fixture by value ([=]), because they run after HostileCases has
    // returned and its locals are gone; a reference would dangle.
    const auto fixture = [](const char* file) { return ReadWholeFile(Fixture(file)); };
    return {
        {"DOOR.SYS", "DOOR.SYS",
         [=] { return WithLine(fixture("enigma/DOOR.SYS"), 10, kHostileName); }, "", "", 10},
        {"DOOR32.SYS", "DOOR32.SYS",
         [=] { return WithLine(fixture("synchronet-linux-native/DOOR32.SYS"), 6, kHostileName); },
         "", "", 0},
        {"CHAIN.TXT", "CHAIN.TXT",
         [=] { return WithLine(fixture("synchronet-linux-native/CHAIN.TXT"), 3, kHostileName); },
         "", "", 0},
        {"CALLINFO.BBS", "CALLINFO.BBS",
         [=] { return WithLine(fixture("synchronet-linux-native/CALLINFO.BBS"), 1, kHostileName); },
         "", "", 1},
        {"SFDOORS.DAT", "SFDOORS.DAT",
         [=] { return WithLine(fixture("synchronet-linux-native/SFDOORS.DAT"), 2, kHostileName); },
         "", "", 2},
        {"DORINFOx.DEF", "DORINFO1.DEF",
         [=] {
             return WithLine(WithLine(fixture("wwiv-linux-remote/dorinfo1.def"), 7, kHostileFirst),
                             8, "Doe");
         },
         "", "", 7},
        {"USERINFO.DAT", "USERINFO.DAT", [=] { return kHostileName + "\r\n"; }, "DOOR.SYS",
         "enigma/DOOR.SYS", 0},
        {"GTUSER.BBS", "GTUSER.BBS",
         [=] {
             return "A1 " + kHostileFirst + " Doe N 38400,33600 ANSI 06/10/25 60 45 0 21:07\r\n";
         },
         "", "", 0},
        {"PCBOARD.SYS", "PCBOARD.SYS",
         [=] { return WithField(fixture("ours/pcboard/PCBOARD.SYS"), 84, 25, kHostileName); }, "",
         "", 0},
        {"USERS.SYS", "USERS.SYS",
         [=] { return WithField(fixture("ours/pcboard/USERS.SYS"), 40, 26, kHostileName); },
         "PCBOARD.SYS", "ours/pcboard/PCBOARD.SYS", 0},
    };
}

TEST(ReadDropFile, EveryKindShowsNamesWithoutControlCharactersAndGivesTheBbsItsOwnBytes) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        const std::string original = c.bytes();
        dir.Write(c.fileName, original);
        // USERINFO.DAT is read with a DOOR.SYS beside it and USERS.SYS with a PCBOARD.SYS, so the
        // second file must be there before Read.
        if (!c.besideName.empty()) dir.Write(c.besideName, ReadWholeFile(Fixture(c.besideFixture)));
        DoorState s;
        s.bbsName = "The\x1b]0;Evil\x07 BBS";  // the kit configuration's names too
        s.sysopFirstName = "Sys\x1b[2J";
        s.dropFilePath = Upper((dir / c.fileName).string());
        Read(s, {"COM2", "2"});
        EXPECT_EQ(s.userName, kShownName);
        EXPECT_EQ(s.firstName.find_first_of("\x1b\x07\x7f"), std::string::npos) << s.firstName;
        EXPECT_EQ(s.bbsName, "The]0;Evil BBS");
        EXPECT_EQ(s.sysopFirstName, "Sys[2J");
        if (c.nameLine == 0) continue;
        s.timeLeftMinutes = 30;
        WriteDropFile(s, kNow, RealFileSystem::Instance());
        const std::vector<std::string> before = SplitTextLines(original).lines;
        const std::vector<std::string> after = SplitTextLines(dir.Read(c.fileName)).lines;
        ASSERT_GE(after.size(), static_cast<size_t>(c.nameLine));
        // The line must equal the one that was read, not userName: the writer has to use the
        // stored line, because the cleaned name is no longer what the BBS wrote.
        EXPECT_EQ(after[static_cast<size_t>(c.nameLine) - 1],
                  before[static_cast<size_t>(c.nameLine) - 1]);
    }
}

TEST(ReadDropFile, ANameOfOnlyControlCharactersIsNoNameAndALongOneIsCut) {
    struct Case {
        std::string name;
        std::string shown;  // empty: the file is refused
    };
    const std::string long60 = "Bartholomew Fitzgerald Montgomery-Smythe " + std::string(20, 'x');
    // Control characters and outer blanks are taken off, and at most 40 characters stay. The first
    // 40 of the long name end exactly after Smythe; 39 letters, a blank and a "b" are cut to 40
    // with the blank last, which leaves 39. When nothing is left, the file counts as having no
    // name.
    const Case cases[] = {
        {"", ""},
        {"\x1b\x07\x1b\x7f", ""},
        {"  \x1b \x07 \x9f", "\x9f"},  // 0x9F is a letter too (the florin sign)
        {"  \x1b \x07  ", ""},
        {long60, "Bartholomew Fitzgerald Montgomery-Smythe"},
        {std::string(39, 'a') + " b", std::string(39, 'a')},  // no blank left at the end
        {std::string(40, 'a'), std::string(40, 'a')},
        {"M\x81ller \x9a\x8e", "M\x81ller \x9a\x8e"},  // the PC set's letters stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        TempDir dir;
        const std::string original =
            WithLine(ReadWholeFile(Fixture("enigma/DOOR.SYS")), 10, c.name);
        dir.Write("DOOR.SYS", original);
        DoorState s;
        s.dropFilePath = (dir / "DOOR.SYS").string();
        if (c.shown.empty()) {
            try {
                Read(s);
                ADD_FAILURE() << "read";
            } catch (const DropFileProblem& p) {
                EXPECT_EQ(p.lines, (std::vector<std::string>{
                                       "", "Error reading " + (dir / "DOOR.SYS").string(),
                                       "It gives no caller's name."}));
            }
            continue;
        }
        Read(s);
        EXPECT_EQ(s.userName, c.shown);
        WriteDropFile(s, kNow, RealFileSystem::Instance());
        // As the BBS wrote it (trimmed of blanks, as every line written back is).
        EXPECT_EQ(SplitTextLines(dir.Read("DOOR.SYS")).lines[9], TrimBlanks(c.name));
    }
}

TEST(ReadDropFile, AFileLongerThanAnyDropFileIsRefusedUnread) {
    struct Case {
        std::string name;
        size_t size;
        bool refused;
    };
    // The limit itself is still allowed: 65536 bytes are read, 65537 are refused.
    const Case cases[] = {
        {"DOOR.SYS", kLongestDropFile + 1, true},     {"DOOR.SYS", kLongestDropFile, false},
        {"CHAIN.TXT", size_t{1} << 30, true},         {"DORINFO1.DEF", kLongestDropFile + 1, true},
        {"USERINFO.DAT", kLongestDropFile + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.size));
        TempDir dir;
        // The fixture, then blank lines up to the size (for DOOR.SYS: lines the host wrote
        // past the format's last one); a sparse file for the gigabyte.
        std::string bytes = ReadWholeFile(Fixture(
            c.name == "CHAIN.TXT" ? "synchronet-linux-native/CHAIN.TXT" : "enigma/DOOR.SYS"));
        if (c.name == "DORINFO1.DEF") bytes = ReadWholeFile(Fixture("enigma/DORINFO2.DEF"));
        // The DOOR.SYS beside it is written at its normal size first, so that the refusal can only
        // be for USERINFO.DAT itself.
        if (c.name == "USERINFO.DAT") {
            dir.Write("DOOR.SYS", bytes);
            bytes = "Jane Doe\r\n";
        }
        if (c.size <= 4 * kLongestDropFile) {
            bytes.resize(c.size, '\n');
            dir.Write(c.name, bytes);
        } else {
            dir.Write(c.name, bytes);
            std::filesystem::resize_file(dir / c.name, c.size);
        }
        DoorState s;
        s.dropFilePath = (dir / c.name).string();
        if (!c.refused) {
            Read(s);
            EXPECT_EQ(s.userName, "Jane Doe");
            continue;
        }
        try {
            Read(s);
            ADD_FAILURE() << "read";
        } catch (const DropFileProblem& p) {
            EXPECT_EQ(p.lines, (std::vector<std::string>{
                                   "", "Error reading " + (dir / c.name).string(),
                                   "It is longer than 65536 bytes, which no drop file is."}));
            EXPECT_TRUE(p.beep);
        }
        EXPECT_EQ(std::filesystem::file_size(dir / c.name), c.size);
    }
}

TEST(WriteDropFile, WritesDoorSysBackIntoTheFileOfItsRealName) {
    TempDir dir;
    const std::string original = ReadWholeFile(Fixture("wwiv-linux-remote/door.sys"));
    dir.Write("door.sys", original);
    DoorState s;
    s.dropFilePath = (dir / "DOOR.SYS").string();
    Read(s);
    s.timeLeftMinutes = 30;
    WriteDropFile(s, kNow, RealFileSystem::Instance());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"door.sys"});
    const std::string written = dir.Read("door.sys");
    // GR on the next line pins the place, since a 30 alone could stand elsewhere in the file. The
    // LFs around it show which line end was written.
    EXPECT_NE(written.find("\n30\nGR\n"), std::string::npos);
    EXPECT_EQ(written.size(), original.size());  // "44" became "30", "06/10/25" "06-10-25"
}

TEST(WriteDropFile, UserInfoDatWritesTheDoorSysBesideItAndLeavesItself) {
    TempDir dir;
    const std::string userInfo = ReadWholeFile(Fixture("ours/USERINFO.DAT"));
    dir.Write("door.sys", ReadWholeFile(Fixture("enigma/DOOR.SYS")));
    dir.Write("userinfo.dat", userInfo);
    DoorState s;
    s.dropFilePath = Upper((dir / "userinfo.dat").string());
    Read(s);
    EXPECT_EQ(s.dropFileKind, DropFileKind::UserInfoDat);
    EXPECT_EQ(s.minutesLeftAtEntry, 40);  // USERINFO.DAT's, not DOOR.SYS's 256
    s.timeLeftMinutes = 12;
    WriteDropFile(s, kNow, RealFileSystem::Instance());
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"door.sys", "userinfo.dat"}));
    EXPECT_NE(dir.Read("door.sys").find("\r\n12\r\nGR\r\n"), std::string::npos);
    EXPECT_EQ(dir.Read("userinfo.dat"), userInfo);
}

// The files that come with the drop file are found by the sysop's spelling too: a
// userinfo.dat comes with the door.sys beside it, not with a stale DOOR.SYS.
TEST(WriteDropFile, TheDoorSysBesideUserInfoDatFollowsTheSysopsSpelling) {
    TempDir dir;
    const std::string fresh = ReadWholeFile(Fixture("enigma/DOOR.SYS"));
    const std::string stale = ReadWholeFile(Fixture("synchronet-linux-native/DOOR.SYS"));
    // Both spellings lie side by side, which takes a file system that tells upper from lower case.
    dir.Write("door.sys", fresh);
    dir.Write("DOOR.SYS", stale);
    dir.Write("userinfo.dat", ReadWholeFile(Fixture("ours/USERINFO.DAT")));
    DoorState s;
    // This field carries the spelling, since dropFilePath is upper case; an upper-case path alone
    // could not tell the fresh door.sys from the stale DOOR.SYS.
    s.dropFilePathAsWritten = (dir / "userinfo.dat").string();
    s.dropFilePath = Upper(s.dropFilePathAsWritten);
    Read(s);
    EXPECT_EQ(s.dropFileLines.at(0), "COM1:");  // ENiGMA's port line, not Synchronet's COM2:
    s.timeLeftMinutes = 12;
    WriteDropFile(s, kNow, RealFileSystem::Instance());
    EXPECT_NE(dir.Read("door.sys").find("\r\n12\r\nGR\r\n"), std::string::npos);
    EXPECT_EQ(dir.Read("DOOR.SYS"), stale);
}

TEST(WriteDropFile, KindsTheBbsNeverReadsBackWriteNothing) {
    for (DropFileKind kind :
         {DropFileKind::None, DropFileKind::ChainTxt, DropFileKind::GtUserBbs}) {
        TempDir dir;
        DoorState s;
        // The kind is set by hand and nothing is read first. The path is the same for all three
        // kinds, so the kind and not the name decides that nothing is written.
        s.dropFileKind = kind;
        s.dropFilePath = (dir / "CHAIN.TXT").string();
        WriteDropFile(s, kNow, RealFileSystem::Instance());
        EXPECT_TRUE(dir.Names().empty());
    }
}

TEST(WriteDropFile, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothingBehind) {
    for (DropFileKind kind : {DropFileKind::DoorSys, DropFileKind::CallInfoBbs,
                              DropFileKind::DorInfoDef, DropFileKind::SfDoorsDat}) {
        TempDir dir;
        DoorState s;
        s.dropFileKind = kind;
        // The missing directory makes the write fail for each of the four kinds, and a file name
        // that belongs to none of them shows that dropFileKind selects the writer. The empty
        // listing afterwards means that no directory was created on the way.
        s.dropFilePath = (dir / "NO-SUCH-DIR" / "DROP.FIL").string();
        EXPECT_THROW(WriteDropFile(s, kNow, RealFileSystem::Instance()), Error);
        EXPECT_TRUE(dir.Names().empty());
    }
}

// What a fuzz target feeds the parsers: every input either reads, or ends in a
// DropFileProblem or an Error with a code; and whatever was read can be written back.
TEST(DropFileParsers, AnyBytesReadOrFailCleanly) {
    // Sixteen times the size limit: the Parse functions get their bytes directly, so
    // ReadDropFile's refusal of long files does not stand before them.
    const std::string megabyteLine(1 << 20, 'x');
    const std::string inputs[] = {
        "",
        std::string(40, '\0'),
        "\r\r\r\r\r\r\r\r\r\r\r\r\r",
        std::string(100, '\n'),
        megabyteLine,
        "99999999999999999999\n-\n-99999999999999999999\n.5\n+\n1e999\n" + megabyteLine + "\n",
        "A B C D E F G H I J",
        "\xFF\xFE COM0 \x01 ; SY , LOCAL KB TRUE MNP 99:99 \n\x80",
        std::string(300, ' ') + "\n" + std::string(300, ' '),
    };
    const std::vector<std::string> kitLines = {"99999999999", "-"};
    for (const std::string& bytes : inputs) {
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
        // One record serves all parsers in turn, so each also meets what the one before left in
        // it. The path is there for the node digit of a DORINFOx.DEF.
        DoorState s;
        s.dropFilePath = "/BBS/DORINFO9.DEF";
        ParseCallInfo(s, bytes);
        // Formatting must work on whatever was parsed: even the empty input gives at least 36
        // lines, so missing ones are filled up. The same holds for the 12 and 32 lines below.
        EXPECT_GE(SplitTextLines(FormatCallInfo(s)).lines.size(), 36u);
        ParseChainTxt(s, bytes);
        ParseDorInfo(s, bytes, kNow);
        EXPECT_GE(SplitTextLines(FormatDorInfo(s)).lines.size(), 12u);
        ParseSfDoors(s, bytes, kNow);
        EXPECT_GE(SplitTextLines(FormatSfDoors(s)).lines.size(), 32u);
        ParseUserInfo(s, bytes);
        // Only this parser may throw here, and only with these two codes; an exception from one of
        // the others ends the test as failed.
        try {
            ParseGtUser(s, bytes, kitLines, kNow);
        } catch (const Error& e) {
            EXPECT_TRUE(e.code() == ErrorCode::InputPastEnd ||
                        e.code() == ErrorCode::IllegalFunctionCall);
        }
    }
}

TEST(LocalVisitDefaults, MakeTheSysopALocalCaller) {
    DoorState s;
    // The seconds are dropped: 9:05:59 is "09:05" and minute 9 * 60 + 5 = 545. The date has a
    // two-digit year, so 2000 ends in 00.
    LocalVisitDefaults(s, LocalTime{2000, 6, 4, 9, 5, 59});
    EXPECT_EQ(s.userName, "SysOp");
    EXPECT_EQ(s.firstName, "SysOp");
    EXPECT_EQ(s.minutesLeftAtEntry, 999);
    EXPECT_EQ(s.timesOn, 1);
    EXPECT_EQ(s.comPort, 1);
    EXPECT_TRUE(s.isSysop);
    EXPECT_TRUE(s.localMode);
    EXPECT_EQ(s.node, 1);
    EXPECT_TRUE(s.localDisplay);
    EXPECT_EQ(s.logonTimeText, "09:05");
    EXPECT_EQ(s.logonMinute, 545);
    EXPECT_EQ(s.lastDateOn, "06-04-00");
    EXPECT_EQ(s.baudRate, "LOCAL");
    EXPECT_EQ(s.portRate, "LOCAL");
    EXPECT_TRUE(s.ansiMode);
    EXPECT_TRUE(s.colorMode);
    EXPECT_EQ(s.bbsName, "Local");
    EXPECT_EQ(s.dropFileKind, DropFileKind::None);

    // A second call on the same record must overwrite the time fields of the first. 23:59 gives
    // 1439, the last minute of a day.
    LocalVisitDefaults(s, LocalTime{2025, 12, 31, 23, 59, 0});
    EXPECT_EQ(s.logonTimeText, "23:59");
    EXPECT_EQ(s.logonMinute, 1439);
    EXPECT_EQ(s.lastDateOn, "12-31-25");
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

// Hosts write the drop file just before they start the door: one written long before is
// noted (it may be an earlier caller's), and still read.
TEST(ReadDropFile, ADropFileWrittenLongBeforeTheStartIsNotedAndStillRead) {
    struct Case {
        int secondsOld;  // negative: the file's time lies ahead
        bool noted;
    };
    // The limit lies between 50 and 90 seconds; the cases keep their distance from it, since time
    // passes between setting the stamp and reading. A file dated 30 seconds ahead is not noted.
    const Case cases[] = {{0, false}, {50, false}, {90, true}, {300, true}, {-30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsOld);
        test::TempDir dir;
        std::filesystem::copy_file(test::Fixture("synchronet-linux-native/DOOR.SYS"),
                                   dir / "DOOR.SYS");
        // The stamp is set after the copy, because creating the file gives it a time of its own.
        // File times have their own clock, so now() is taken from that clock. The age is measured
        // against the real time of the run, not against the fixed kNow.
        std::filesystem::last_write_time(
            dir / "DOOR.SYS",
            std::filesystem::file_time_type::clock::now() - std::chrono::seconds(c.secondsOld));
        DoorState s;
        s.dropFilePath = (dir / "DOOR.SYS").string();
        Read(s);
        EXPECT_EQ(s.dropFileKind, DropFileKind::DoorSys);  // read all the same
        EXPECT_EQ(s.dropFileNotes.size(), c.noted ? 1u : 0u)
            << ::testing::PrintToString(s.dropFileNotes);
        if (c.noted) {
            EXPECT_NE(s.dropFileNotes[0].find("the drop file " + (dir / "DOOR.SYS").string() +
                                              " was last written "),
                      std::string::npos)
                << s.dropFileNotes[0];
            EXPECT_NE(s.dropFileNotes[0].find("seconds before the door started"),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quandrix
