/*
 * Checks how a PCBoard caller is read from PCBOARD.SYS, USERS.SYS and the BBS user file into a
 * DoorState, and how the door's changes go back into the files. The helpers at the top build
 * fixed-size records by byte offset and write a configuration file that leads to the user file,
 * where the record number in PCBOARD.SYS picks the caller's record. Reading tests compare either a
 * dump of the whole state or single fields. Writing tests read a file first, change the state,
 * write it back and compare all the bytes with the original plus a list of expected edits.
 */
#include "dropfiles/pcboard_sys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "drivers/environment.h"
#include "drivers/files.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/values.h"
#include "fakes.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::TempDir;

using test::Fixture;

// Low byte first: 258 becomes 02 01 and -3 becomes FD FF. Bits above the lowest 16 are dropped, so
// a caller passing a larger number gets it modulo 65536.
std::string Le16(int value) {
    // The braces make a string of exactly two characters, so a zero byte is kept as data and does
    // not end the string.
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// size bytes of fill with the given fields (offset -> bytes) stored into them.
std::string Record(size_t size, const std::map<size_t, std::string>& fields, char fill = ' ') {
    std::string bytes(size, fill);
    // Each field overwrites as many bytes as it has, which keeps the record at its size. A field
    // must fit before the end: one that ran over it would lengthen the record, and an offset
    // beyond the end throws.
    for (const auto& [offset, field] : fields) bytes.replace(offset, field.size(), field);
    return bytes;
}

// A PCBOARD.SYS record with a connect speed (everything else blank) and the given fields.
std::string PcbRecord(const std::map<size_t, std::string>& fields) {
    // The speed is needed because a record with a blank one ends the visit before the tested field
    // could be checked.
    std::map<size_t, std::string> all{{18, "2400 "}};
    // Assigning by offset lets a test replace the default: a field given at 18 takes the place of
    // the speed.
    for (const auto& [offset, field] : fields) all[offset] = field;
    return Record(kPcboardRecordSize, all);
}

// Jane Doe's record in the user file of the hosts' caller (record 7).
std::string JaneDoeUserRecord() {
    // The numbers come in two widths here. Security level and page length are single bytes (hex 64
    // is 100, hex 18 is 24), while times on, uploads and downloads are two-byte words. Text
    // shorter than its field is followed by the record's blanks, which is why the comment is
    // expected padded to 30 characters.
    return Record(kPcbUserRecordSize, {{25, "Springfield, IL"},
                                       {61, "217-555-0142"},
                                       {74, "217-555-0143"},
                                       {87, "250610"},
                                       {98, "N"},
                                       {99, "Z"},
                                       {101, "250612"},
                                       {107, "\x64"},
                                       {108, Le16(123)},
                                       {110, "\x18"},
                                       {111, Le16(4)},
                                       {113, Le16(9)},
                                       {123, "Likes doors"},
                                       {185, "261231"}});
}

// The host callers' user file: six other callers, then Jane Doe as record 7.
std::string HostUserFile() {
    std::string file;
    // Records have no separators and are numbered from 1, so record 7 starts at 6 *
    // kPcbUserRecordSize. The different city in the six fillers makes a read of a neighbouring
    // record show up in the comparison.
    for (int n = 1; n <= 6; ++n) file += Record(kPcbUserRecordSize, {{25, "Elsewhere"}});
    return file + JaneDoeUserRecord();
}

// Writes the BBS configuration file (line 29 names the user file) and the user file into
// dir, and returns the environment that points PCBDAT at the configuration file.
MapEnvironment WriteBbsFiles(const TempDir& dir, const std::string& userFile,
                             const std::string& datName = "PCBOARD.DAT") {
    std::string dat;
    for (int n = 1; n <= 28; ++n) dat += "setting " + std::to_string(n) + "\r\n";
    dat += (dir / "USERS").string() + "\r\nsetting 30\r\n";
    // datName may include a subdirectory, which has to exist already. The user file still goes
    // into dir itself, so the configuration and the user file can be in different places.
    dir.Write(datName, dat);
    dir.Write("USERS", userFile);
    // Tests that want the configuration found beside the drop file ignore this result and pass an
    // environment without PCBDAT.
    return MapEnvironment({{"PCBDAT", (dir / datName).string()}});
}

// Runs f and hands back the problem it threw, so that a test can look at its lines and its beep.
// An exception of another type passes through and fails the test in GoogleTest.
template <typename F>
DropFileProblem ProblemOf(F&& f) {
    try {
        f();
    } catch (const DropFileProblem& problem) {
        return problem;
    }
    // ADD_FAILURE records the failure without leaving the function, so the caller still gets a
    // default problem and its remaining checks run.
    ADD_FAILURE() << "no DropFileProblem";
    return {};
}

// Works like ProblemOf, but for Error. The code comes back as a plain int, so callers cast the
// expected ErrorCode to int before comparing.
template <typename F>
int ErrorCodeOf(F&& f) {
    try {
        f();
    } catch (const Error& error) {
        return static_cast<int>(error.code());
    }
    ADD_FAILURE() << "no Error";
    return 0;
}

// Our own PCBoard-style fixture in a fresh directory, with the BBS files beside it.
struct OurPcboard {
    TempDir dir;
    MapEnvironment env;
    DoorState s;

    // The files are copied out of the fixtures so that a test can rewrite, damage or remove them.
    // The environment is assigned last because the configuration it points at must hold this
    // directory's path.
    OurPcboard() {
        for (const char* name : {"PCBOARD.SYS", "USERS.SYS"}) {
            dir.Write(name, ReadWholeFile(Fixture(std::string("ours/pcboard/") + name)));
        }
        env = WriteBbsFiles(dir, ReadWholeFile(Fixture("ours/pcboard/USERS")));
    }
};

TEST(ReadPcboardSys, ReadsOurCallerFromTheRecordAndTheUserFile) {
    OurPcboard bbs;
    DoorState& s = bbs.s;
    // ReadPcboardSys does not fill in dropFilePath: the next test leaves it unset and expects it
    // empty. Here it is set first, so the dump shows it kept.
    s.dropFilePath = (bbs.dir / "PCBOARD.SYS").string();
    ReadPcboardSys(s, bbs.dir / "PCBOARD.SYS", bbs.env, RealFileSystem::Instance());

    // The caller's details come from record 2 of the user file, not the sysop's record 1,
    // its comment as stored.
    const std::string record = R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JOHN SMITH"
firstName="JOHN"
lastName=""
alias=""
userRecord=2
isSysop=0
securityLevel=110
password="SWORDFISH"
city="SPRINGFIELD, IL"
homePhone="217-555-0199"
dataPhone="217-555-0100"
userComment="PLAYS EVERY NIGHT             "
expirationDate="941231"
lastDateOn="12-20-93"
lastScanDate="931215"
timesOn=321
uploads=5
downloads=17
uploadK=0
downloadK=0
dailyDownloadK=0
maxDailyDownloadK=0
filesToday=0
expertMode="Y"
protocol="Z"
ansiNgText=""
messagesLeft=0
localMode=0
baudRate="2400"
portRate="9600"
comPort=2
comPortName=""
node=3
colorMode=1
graphicsMode="Y"
ansiMode=0
pageLength=23
errorCorrecting=1
localDisplay=0
printerOn=1
pageBell=1
callerAlarm=0
pcbSysopFlag="N"
minutesLeftAtEntry=33
timeLeftMinutes=0
logonTimeText="21:07"
logonMinute=1267
minutesUsed=12
secondsOnline=0
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=(the file)
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=1
dropFileLines=0 lines
dropFileLineEnd="\r\n"
usersFilePath=(the user file)
dropFileNotes=0 lines
)";
    // The temporary directory differs from run to run, so the two path lines in the text above are
    // placeholders that DumpWith replaces. Comparing the whole dump also catches a field that was
    // set but should have kept its default, such as timeLeftMinutes.
    EXPECT_EQ(
        test::Dump(s),
        test::DumpWith(record, {{"dropFilePath", test::Quoted(s.dropFilePath)},
                                {"usersFilePath", test::Quoted((bbs.dir / "USERS").string())}}));
    // The raw bytes of the record are kept beside the parsed fields, including those that no field
    // of the state stands for.
    EXPECT_EQ(std::string(s.pcbRecord.begin(), s.pcbRecord.end()),
              ReadWholeFile(Fixture("ours/pcboard/PCBOARD.SYS")));
}

// One full dump serves as the base, and the other hosts list only where they differ from it. In
// WWIV's case 45 minutes arrive as 2700 seconds and are taken as they stand, and the logon text
// 74:00 gives minute 74 * 60 = 4440, with no check against the length of a day.
TEST(ReadPcboardSys, ReadsEachHostsFileAsTheHostWroteIt) {
    // The Synchronet remote caller, whole, with Jane Doe's record 7 of the user file.
    // Synchronet writes the alias as the names, -15 minutes used and COM "1".
    const std::string synchronet = R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JDoe"
firstName="JDoe"
lastName=""
alias=""
userRecord=7
isSysop=0
securityLevel=100
password="SECRET"
city="Springfield, IL"
homePhone="217-555-0143"
dataPhone="217-555-0142"
userComment="Likes doors                   "
expirationDate="261231"
lastDateOn="06-10-25"
lastScanDate="250612"
timesOn=123
uploads=4
downloads=9
uploadK=0
downloadK=0
dailyDownloadK=0
maxDailyDownloadK=0
filesToday=0
expertMode="N"
protocol="Z"
ansiNgText=""
messagesLeft=0
localMode=0
baudRate="33600"
portRate="38400"
comPort=1
comPortName=""
node=2
colorMode=1
graphicsMode="Y"
ansiMode=0
pageLength=24
errorCorrecting=1
localDisplay=1
printerOn=0
pageBell=0
callerAlarm=0
pcbSysopFlag=""
minutesLeftAtEntry=45
timeLeftMinutes=0
logonTimeText="21:07"
logonMinute=1267
minutesUsed=-15
secondsOnline=0
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=""
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=1
dropFileLines=0 lines
dropFileLineEnd="\r\n"
usersFilePath=(the user file)
dropFileNotes=0 lines
)";
    struct Case {
        std::string file;
        test::Fields differences;  // from the Synchronet remote caller's record
    };
    // Synchronet's local caller still has the "Telne" speed. WWIV pads with NULs, cuts
    // the speed to 4 digits and writes seconds where the minutes belong (74:00, 2700).
    const Case cases[] = {
        {"synchronet-linux-native/PCBOARD.SYS", {}},
        {"synchronet-linux-native-local/PCBOARD.SYS", {{"baudRate", "\"TELNE\""}}},
        {"wwiv-linux-remote/pcboard.sys",
         {{"userName", "\"JDOE\""},
          {"firstName", "\"JDOE\""},
          {"password", "\"XXX\""},
          {"baudRate", "\"3840\""},
          {"comPort", "2"},
          {"minutesLeftAtEntry", "2700"},
          {"logonTimeText", "\"74:00\""},
          {"logonMinute", "4440"},
          {"minutesUsed", "0"}}},
    };
    // The host files are read straight from the fixtures, so the configuration is not beside them
    // and is reached through PCBDAT alone. Reading changes nothing on disk, which lets the cases
    // share one directory.
    TempDir dir;
    const MapEnvironment env = WriteBbsFiles(dir, HostUserFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        ReadPcboardSys(s, Fixture(c.file), env, RealFileSystem::Instance());
        test::Fields fields = c.differences;
        fields.push_back({"usersFilePath", test::Quoted((dir / "USERS").string())});
        EXPECT_EQ(test::Dump(s), test::DumpWith(synchronet, fields));
    }
}

// The same character means different things at different offsets. The node at 111 is a raw byte,
// so the character 3 gives 51 and hex FF gives 255, not -1. The port at 125 is a digit character,
// and anything else tried there gives 0. The two-byte fields are signed.
TEST(ParsePcboardRecord, ReadsEachFieldByItsCoding) {
    struct Case {
        std::map<size_t, std::string> fields;
        int16_t DoorState::*field;
        int16_t expected;
    };
    // A pointer to member names the field each row checks, so one loop covers fields of the same
    // type. Another type needs its own table, as the flags below have.
    const Case cases[] = {
        {{{111, "\x03"}}, &DoorState::node, 3},
        {{{111, "3"}}, &DoorState::node, 51},
        {{{111, "\xFF"}}, &DoorState::node, 255},
        {{{125, "2"}}, &DoorState::comPort, 2},
        {{{125, " "}}, &DoorState::comPort, 0},
        {{{125, "A"}}, &DoorState::comPort, 0},
        {{{23, Le16(258)}}, &DoorState::userRecord, 258},
        {{{23, Le16(-3)}}, &DoorState::userRecord, -3},
        {{{109, Le16(-32768)}}, &DoorState::minutesLeftAtEntry, -32768},
        {{{52, Le16(0x7FFF)}}, &DoorState::logonMinute, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.fields.begin()->first);
        DoorState s;
        ParsePcboardRecord(s, PcbRecord(c.fields), true, "PCBOARD.SYS");
        EXPECT_EQ(s.*c.field, c.expected);
    }
    // The yes/no fields: a toggle is on only as "-1", colour only as a capital Y.
    struct FlagCase {
        std::map<size_t, std::string> fields;
        bool DoorState::*flag;
        bool expected;
    };
    // Two bytes must match exactly for a toggle: 1- does not count as on, nor does Y followed by a
    // blank. The sysop flag has no byte of its own but follows from the record number at 23, where
    // 1 means the sysop.
    const FlagCase flags[] = {
        {{{0, "-1"}}, &DoorState::localDisplay, true},
        {{{0, " 0"}}, &DoorState::localDisplay, false},
        {{{0, "1-"}}, &DoorState::localDisplay, false},
        {{{6, "-1"}}, &DoorState::callerAlarm, true},
        {{{9, "-1"}}, &DoorState::errorCorrecting, true},
        {{{9, "Y "}}, &DoorState::errorCorrecting, false},
        {{{11, "Y"}}, &DoorState::colorMode, true},
        {{{11, "y"}}, &DoorState::colorMode, false},
        {{{23, Le16(1)}}, &DoorState::isSysop, true},
        {{{23, Le16(2)}}, &DoorState::isSysop, false},
    };
    for (const FlagCase& c : flags) {
        SCOPED_TRACE(testing::Message() << "offset " << c.fields.begin()->first);
        DoorState s;
        ParsePcboardRecord(s, PcbRecord(c.fields), true, "PCBOARD.SYS");
        EXPECT_EQ(s.*c.flag, c.expected);
    }
}

// The record does hold a password, minutes used and a name, yet with false as the third argument
// all three stay at their defaults. A caller using this kind has to take the name and the password
// from the USERS.SYS header instead.
TEST(ParsePcboardRecord, TheUsersSysKindLeavesTheFieldsUsersSysGives) {
    DoorState s;
    ParsePcboardRecord(s, PcbRecord({{40, "SECRET"}, {54, Le16(9)}, {84, "JANE DOE"}}), false,
                       "PCBOARD.SYS");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.minutesUsed, 0);
    EXPECT_EQ(s.userName, "");
}

// The two failures look different to the caller. A short record gives a message with the name that
// was passed in, and a beep; a missing speed gives neither.
TEST(ParsePcboardRecord, AShortRecordOrNoConnectSpeedEndsTheVisit) {
    DropFileProblem shortRecord = ProblemOf([] {
        DoorState s;
        ParsePcboardRecord(s, std::string(127, ' '), true, "bbs/pcboard.sys");
    });
    EXPECT_EQ(shortRecord.lines, std::vector<std::string>{"Error reading bbs/pcboard.sys"});
    EXPECT_TRUE(shortRecord.beep);

    // Blanks and NULs both count as no speed, since hosts pad their fields with one or the other.
    for (const std::string& speed : {std::string("     "), std::string(5, '\0')}) {
        DropFileProblem silent = ProblemOf([&] {
            DoorState s;
            ParsePcboardRecord(s, Record(kPcboardRecordSize, {{18, speed}}), true, "PCBOARD.SYS");
        });
        EXPECT_TRUE(silent.lines.empty());
        EXPECT_FALSE(silent.beep);
    }
}

// The second case pins the order of the steps. Leading blanks go first, which leaves 1220: its
// first two characters are the year 12, the third and fourth the month 20, and the last two, the
// same pair again, the day 20. A field of blanks or NULs gives an empty date, not a pair of
// dashes.
TEST(ParseUserRecord, TurnsTheYymmddDateIntoMmDdYy) {
    const std::pair<std::string, std::string> cases[] = {
        {"931220", "12-20-93"}, {"  1220", "20-20-12"}, {"      ", ""}, {std::string(6, '\0'), ""}};
    for (const auto& [stored, expected] : cases) {
        DoorState s;
        ParseUserRecord(s, Record(kPcbUserRecordSize, {{87, stored}}), false);
        EXPECT_EQ(s.lastDateOn, expected) << stored;
    }
}

// Jane Doe's record has a city, a level, counters and a comment, so the empty values below show
// that they were skipped and not merely absent.
TEST(ParseUserRecord, TheUsersSysKindTakesOnlyTheDates) {
    DoorState s;
    ParseUserRecord(s, JaneDoeUserRecord(), false);
    EXPECT_EQ(s.lastDateOn, "06-10-25");
    EXPECT_EQ(s.lastScanDate, "250612");
    EXPECT_EQ(s.expirationDate, "261231");
    EXPECT_EQ(s.city, "");
    EXPECT_EQ(s.securityLevel, 0);
    EXPECT_EQ(s.timesOn, 0);
    EXPECT_EQ(s.userComment, "");
}

TEST(ReadPcboardSys, ARecordNumberBeyondTheUserFileReadsAnEmptyRecord) {
    OurPcboard bbs;
    // PCBOARD.SYS names record 2, which begins here but lacks its last byte. A partial record is
    // treated like a missing one: none of the x bytes may reach the state, and what PCBOARD.SYS
    // itself gives is still kept.
    bbs.env = WriteBbsFiles(bbs.dir, JaneDoeUserRecord() + std::string(399, 'x'));  // 1.99 records
    bbs.s.dropFilePath = (bbs.dir / "PCBOARD.SYS").string();
    ReadPcboardSys(bbs.s, bbs.dir / "PCBOARD.SYS", bbs.env, RealFileSystem::Instance());
    EXPECT_EQ(bbs.s.userName, "JOHN SMITH");
    EXPECT_EQ(bbs.s.minutesLeftAtEntry, 33);
    EXPECT_EQ(bbs.s.city, "");
    EXPECT_EQ(bbs.s.lastDateOn, "");
    EXPECT_EQ(bbs.s.securityLevel, 0);
}

TEST(ReadPcboardSys, FailuresGoToTheErrorReport) {
    struct Case {
        const char* what;
        std::map<size_t, std::string> record;
        std::string dat;  // empty: the usual configuration file
        bool userFileIsDirectory;
        ErrorCode code;
    };
    const Case cases[] = {
        {"record 0", {{23, Le16(0)}}, "", false, static_cast<ErrorCode>(63)},
        {"record -1", {{23, Le16(-1)}}, "", false, static_cast<ErrorCode>(63)},
        {"28 lines", {{23, Le16(1)}}, std::string(28, '\n'), false, ErrorCode::InputPastEnd},
        {"user file a directory", {{23, Le16(1)}}, "", true, ErrorCode::PathFileAccessError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MapEnvironment env = WriteBbsFiles(dir, JaneDoeUserRecord());
        if (!c.dat.empty()) dir.Write("PCBOARD.DAT", c.dat);
        if (c.userFileIsDirectory) {
            // WriteBbsFiles has already made USERS as a file, and a directory cannot be created
            // under a name still in use.
            std::filesystem::remove(dir / "USERS");
            std::filesystem::create_directory(dir / "USERS");
        }
        dir.Write("PCBOARD.SYS", PcbRecord(c.record));
        EXPECT_EQ(ErrorCodeOf([&] {
                      DoorState s;
                      ReadPcboardSys(s, dir / "PCBOARD.SYS", env, RealFileSystem::Instance());
                  }),
                  static_cast<int>(c.code));
    }
    // Here PCBOARD.SYS itself was never written, and without it there is no caller to read, so the
    // visit cannot go on with a note.
    TempDir dir;
    EXPECT_EQ(ErrorCodeOf([&] {
                  DoorState s;
                  ReadPcboardSys(s, dir / "PCBOARD.SYS", MapEnvironment(),
                                 RealFileSystem::Instance());
              }),
              static_cast<int>(ErrorCode::FileNotFound));
}

// WWIV and Synchronet write PCBOARD.SYS for their doors but no PCBOARD.DAT and no user
// file: the caller is read from PCBOARD.SYS alone, and the note names what was missing.
TEST(ReadPcboardSys, AMissingConfigurationOrUserFileLeavesTheCallerOfPcboardSysAlone) {
    struct Case {
        const char* what;
        const char* removed;
        const char* note;
    };
    const Case cases[] = {
        {"no configuration file", "PCBOARD.DAT", "The BBS configuration file "},
        {"no user file", "USERS", "The BBS user file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Both files are written first and one is then removed, so each case lacks exactly one.
        // Without the configuration the user file is still on disk, but nothing leads to it.
        const MapEnvironment env = WriteBbsFiles(dir, HostUserFile());
        std::filesystem::remove(dir / c.removed);
        const std::string original = ReadWholeFile(Fixture("synchronet-linux-native/PCBOARD.SYS"));
        dir.Write("PCBOARD.SYS", original);
        DoorState s;
        s.dropFilePath = (dir / "PCBOARD.SYS").string();
        ReadPcboardSys(s, dir / "PCBOARD.SYS", env, RealFileSystem::Instance());
        EXPECT_EQ(s.userName, "JDoe");
        EXPECT_EQ(s.minutesLeftAtEntry, 45);
        EXPECT_EQ(s.city, "");  // the user file's
        // ASSERT stops the test when the count is wrong, because the next check reads element 0.
        ASSERT_EQ(s.dropFileNotes.size(), 1u);
        EXPECT_EQ(s.dropFileNotes[0], c.note + (dir / c.removed).string() +
                                          " does not exist; the caller is read from "
                                          "PCBOARD.SYS alone");
        // Only PCBOARD.SYS goes back; nothing is made for the missing file.
        s.timeLeftMinutes = s.minutesLeftAtEntry;
        // WriteDropFile takes no path and has to get it from the state, which is why dropFilePath
        // was set before reading.
        WriteDropFile(s, LocalTime{2025, 6, 14, 21, 30, 0}, RealFileSystem::Instance());
        EXPECT_EQ(dir.Read("PCBOARD.SYS"), original);
        EXPECT_FALSE(std::filesystem::exists(dir / c.removed));
    }
}

TEST(ReadPcboardSys, WithoutPcbdatTheConfigurationIsBesideTheDropFileInAnyCase) {
    // The configured path is upper case; the BBS wrote its files in small letters.
    TempDir dir;
    std::filesystem::create_directory(dir / "node3");
    // The configuration lands in node3 beside the drop file, while the user file it names is one
    // directory up. The returned environment is dropped on purpose, so PCBDAT cannot lead to it.
    WriteBbsFiles(dir, JaneDoeUserRecord(), "node3/pcboard.dat");
    dir.Write("node3/pcboard.sys", PcbRecord({{23, Le16(1)}}));
    MapEnvironment emptyPcbdat;
    emptyPcbdat.Set("PCBDAT", "");
    // A PCBDAT that is set but empty must behave as if it were not set, and not be taken as a
    // path.
    for (const MapEnvironment& env : {MapEnvironment(), emptyPcbdat}) {
        DoorState s;
        // The whole path is raised, the temporary directory's part included, so on a file system
        // that tells case apart it names nothing as spelled. The reader is given the real path
        // separately.
        s.dropFilePath = UpperAscii((dir / "node3/pcboard.sys").string());
        ReadPcboardSys(s, dir / "node3/pcboard.sys", env, RealFileSystem::Instance());
        EXPECT_EQ(s.city, "Springfield, IL");
    }
}

TEST(ParseUsersSysHeader, ReadsNulTerminatedNamesAndTheCounters) {
    DoorState s;
    // Values the header does not carry, such as the node, the speed and the time left, must keep
    // their defaults. ReadUsersSys gets those from PCBOARD.SYS.
    ParseUsersSysHeader(s, ReadWholeFile(Fixture("ours/pcboard/USERS.SYS")));
    // The names end at their NUL; the comment is trimmed here.
    EXPECT_EQ(test::Dump(s), R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JOHN SMITH"
firstName=""
lastName=""
alias=""
userRecord=0
isSysop=0
securityLevel=110
password="SWORDFISH"
city="SPRINGFIELD, IL"
homePhone="217-555-0199"
dataPhone="217-555-0100"
userComment="PLAYS EVERY NIGHT"
expirationDate=""
lastDateOn=""
lastScanDate=""
timesOn=321
uploads=5
downloads=17
uploadK=0
downloadK=0
dailyDownloadK=0
maxDailyDownloadK=0
filesToday=0
expertMode="Y"
protocol="Z"
ansiNgText=""
messagesLeft=0
localMode=0
baudRate=""
portRate=""
comPort=0
comPortName=""
node=0
colorMode=0
graphicsMode=""
ansiMode=0
pageLength=23
errorCorrecting=0
localDisplay=0
printerOn=0
pageBell=0
callerAlarm=0
pcbSysopFlag=""
minutesLeftAtEntry=0
timeLeftMinutes=0
logonTimeText=""
logonMinute=0
minutesUsed=0
secondsOnline=0
bbsMinutesCounted=30
sysopTimeAdjust=0
dropFilePath=""
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=0
dropFileLines=0 lines
dropFileLineEnd="\r\n"
usersFilePath=""
dropFileNotes=0 lines
)");

    DoorState other;
    // NUL fill makes each name end at its first byte, which reads as empty.
    ParseUsersSysHeader(other, Record(kUsersSysHeaderSize, {{140, "\x02"}}, '\0'));
    EXPECT_EQ(other.expertMode, "N");  // only the byte value 1 is on
    EXPECT_EQ(other.userName, "");

    DropFileProblem problem = ProblemOf([] {
        DoorState s;
        ParseUsersSysHeader(s, std::string(257, '\0'));
    });
    EXPECT_EQ(problem.lines, std::vector<std::string>{"Error reading USERS.SYS"});
    EXPECT_TRUE(problem.beep);
}

// Three files meet in one state: PCBOARD.SYS is found beside USERS.SYS, its record number 7 picks
// the user file's record, and that record adds the dates. The user file's comment, Likes doors,
// must not appear, because USERS.SYS gives the comment for this kind.
TEST(ReadUsersSys, ReadsSynchronetsFilesWithTheDatesFromTheUserFile) {
    TempDir dir;
    const MapEnvironment env = WriteBbsFiles(dir, HostUserFile());
    DoorState s;
    const std::filesystem::path usersSys = Fixture("synchronet-linux-native/USERS.SYS");
    s.dropFilePath = usersSys.string();
    ReadUsersSys(s, usersSys, env, RealFileSystem::Instance());
    // The speed and the node from PCBOARD.SYS; no minutes used (the BBS counts them itself
    // here); the home phone from USERS.SYS, not the user file's; the dates from the user
    // file.
    const std::string record = R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JDoe"
firstName="JDoe"
lastName=""
alias=""
userRecord=7
isSysop=0
securityLevel=100
password="SECRET"
city="Springfield, IL"
homePhone="217-555-0142"
dataPhone="217-555-0142"
userComment=""
expirationDate="261231"
lastDateOn="06-10-25"
lastScanDate="250612"
timesOn=123
uploads=4
downloads=9
uploadK=0
downloadK=0
dailyDownloadK=0
maxDailyDownloadK=0
filesToday=0
expertMode="N"
protocol="Z"
ansiNgText=""
messagesLeft=0
localMode=0
baudRate="33600"
portRate="38400"
comPort=1
comPortName=""
node=2
colorMode=1
graphicsMode="Y"
ansiMode=0
pageLength=24
errorCorrecting=1
localDisplay=1
printerOn=0
pageBell=0
callerAlarm=0
pcbSysopFlag=""
minutesLeftAtEntry=45
timeLeftMinutes=0
logonTimeText="21:07"
logonMinute=1267
minutesUsed=0
secondsOnline=0
bbsMinutesCounted=5
sysopTimeAdjust=0
dropFilePath=(the file)
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=2
dropFileLines=0 lines
dropFileLineEnd="\r\n"
usersFilePath=(the user file)
dropFileNotes=0 lines
)";
    EXPECT_EQ(test::Dump(s),
              test::DumpWith(record, {{"dropFilePath", test::Quoted(usersSys.string())},
                                      {"usersFilePath", test::Quoted((dir / "USERS").string())}}));
}

// Without PCBDAT this kind looks for users.dat, not for pcboard.dat. The files are in small
// letters and the configured path in capitals, so the search must ignore case.
TEST(ReadUsersSys, FindsPcboardSysAndUsersDatBesideUsersSys) {
    TempDir dir;
    WriteBbsFiles(dir, ReadWholeFile(Fixture("ours/pcboard/USERS")), "users.dat");
    dir.Write("pcboard.sys", ReadWholeFile(Fixture("ours/pcboard/PCBOARD.SYS")));
    dir.Write("users.sys", ReadWholeFile(Fixture("ours/pcboard/USERS.SYS")));
    DoorState s;
    s.dropFilePath = UpperAscii((dir / "users.sys").string());
    ReadUsersSys(s, dir / "users.sys", MapEnvironment(), RealFileSystem::Instance());
    EXPECT_EQ(s.node, 3);
    EXPECT_EQ(s.lastDateOn, "12-20-93");
    EXPECT_EQ(s.userName, "JOHN SMITH");

    // A PCBOARD.SYS too short for its record.
    dir.Write("pcboard.sys", "-1 0");
    DropFileProblem problem = ProblemOf(
        [&] { ReadUsersSys(s, dir / "users.sys", MapEnvironment(), RealFileSystem::Instance()); });
    // The message names PCBOARD.SYS, the file that was short, although the reader was called with
    // the path of USERS.SYS.
    EXPECT_EQ(problem.lines, std::vector<std::string>{"Error reading PCBOARD.SYS"});
    EXPECT_TRUE(problem.beep);
}

// The file's bytes with the given fields (offset -> bytes) stored into them.
std::string Edited(std::string bytes, const std::map<size_t, std::string>& fields) {
    // Like Record, this replaces bytes one for one, so the offsets listed in the expectations stay
    // those of the original file.
    for (const auto& [offset, field] : fields) bytes.replace(offset, field.size(), field);
    return bytes;
}

TEST(WritePcboardSys, WritesAnUnchangedVisitBackAsRead) {
    // Only our own file changes: the text at offset 80 is written left-aligned.
    const std::pair<std::string, std::map<size_t, std::string>> cases[] = {
        {"synchronet-linux-native/PCBOARD.SYS", {}},
        {"synchronet-linux-native-local/PCBOARD.SYS", {}},
        {"wwiv-linux-remote/pcboard.sys", {}},  // its NUL sysop flag stays a NUL
        {"ours/pcboard/PCBOARD.SYS", {{80, "EN  "}}},
    };
    for (const auto& [file, renormalised] : cases) {
        SCOPED_TRACE(file);
        TempDir dir;
        const MapEnvironment env = WriteBbsFiles(dir, HostUserFile());
        const std::string original = ReadWholeFile(Fixture(file));
        dir.Write("PCBOARD.SYS", original);
        DoorState s;
        ReadPcboardSys(s, dir / "PCBOARD.SYS", env, RealFileSystem::Instance());
        // The writer stores timeLeftMinutes, while the reader fills only minutesLeftAtEntry.
        // Without this line Synchronet's 45 minutes would go back as 0.
        s.timeLeftMinutes = s.minutesLeftAtEntry;  // as the kit starts the visit
        WritePcboardSys(s, dir / "PCBOARD.SYS", RealFileSystem::Instance());
        EXPECT_EQ(dir.Read("PCBOARD.SYS"), Edited(original, renormalised));
    }
}

// Each case changes a few fields and lists the bytes that should follow. Comparing the whole file
// then also shows a write at a wrong offset or a changed length.
TEST(WritePcboardSys, StoresTheDoorsFieldsInPlaceAndKeepsEveryOtherByte) {
    struct Case {
        const char* what;
        void (*change)(DoorState&);
        std::map<size_t, std::string> written;
    };
    const Case cases[] = {
        {"page bell off", [](DoorState& s) { s.pageBell = false; }, {{4, " 0"}}},
        {"console toggles",
         [](DoorState& s) {
             s.localDisplay = true;
             s.printerOn = false;
             s.callerAlarm = true;
         },
         {{0, "-1"}, {2, " 0"}, {6, "-1"}}},
        {"sysop flag and graphics",
         [](DoorState& s) {
             s.pcbSysopFlag = "X";
             s.graphicsMode = "N";
         },
         {{8, "X"}, {11, "N"}}},
        {"no sysop flag", [](DoorState& s) { s.pcbSysopFlag = ""; }, {{8, " "}}},
        {"time",
         [](DoorState& s) {
             s.minutesUsed = 300;
             s.timeLeftMinutes = -2;
         },
         {{54, Le16(300)}, {109, Le16(-2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OurPcboard bbs;
        // Bytes past the record belong to the host and must survive.
        const std::string original = ReadWholeFile(Fixture("ours/pcboard/PCBOARD.SYS")) + "TAIL";
        bbs.dir.Write("PCBOARD.SYS", original);
        ReadPcboardSys(bbs.s, bbs.dir / "PCBOARD.SYS", bbs.env, RealFileSystem::Instance());
        // 33 is what this record held when it was read, so the bytes at 109 stay the same except
        // in the case that sets its own time.
        bbs.s.timeLeftMinutes = 33;
        c.change(bbs.s);
        WritePcboardSys(bbs.s, bbs.dir / "PCBOARD.SYS", RealFileSystem::Instance());
        // The realigned text at 80 appears in each case because the fixture is ours. insert would
        // keep an entry already present, but no case lists offset 80.
        std::map<size_t, std::string> expected{{80, "EN  "}};
        expected.insert(c.written.begin(), c.written.end());
        EXPECT_EQ(bbs.dir.Read("PCBOARD.SYS"), Edited(original, expected));
    }
}

// The writer updates a file in place and must not create one: the host may have removed it, and a
// new file would hold just the door's part.
TEST(WritePcboardSys, RewritesOnlyAFileThatIsStillThere) {
    OurPcboard bbs;
    ReadPcboardSys(bbs.s, bbs.dir / "PCBOARD.SYS", bbs.env, RealFileSystem::Instance());
    std::filesystem::remove(bbs.dir / "PCBOARD.SYS");
    EXPECT_EQ(ErrorCodeOf([&] {
                  WritePcboardSys(bbs.s, bbs.dir / "PCBOARD.SYS", RealFileSystem::Instance());
              }),
              static_cast<int>(ErrorCode::FileNotFound));
    EXPECT_FALSE(std::filesystem::exists(bbs.dir / "PCBOARD.SYS"));

    // With a directory in the file's place the test asks for an Error but leaves its code open.
    std::filesystem::create_directory(bbs.dir / "PCBOARD.SYS");
    EXPECT_THROW(WritePcboardSys(bbs.s, bbs.dir / "PCBOARD.SYS", RealFileSystem::Instance()),
                 Error);
}

TEST(WriteUsersSys, StoresTheCallersCountersIntoBothRecords) {
    TempDir dir;
    WriteBbsFiles(dir, ReadWholeFile(Fixture("ours/pcboard/USERS")), "USERS.DAT");
    const std::string pcboardSys = ReadWholeFile(Fixture("ours/pcboard/PCBOARD.SYS"));
    const std::string usersSys = ReadWholeFile(Fixture("ours/pcboard/USERS.SYS"));
    dir.Write("PCBOARD.SYS", pcboardSys);
    dir.Write("USERS.SYS", usersSys);
    DoorState s;
    s.dropFilePath = (dir / "USERS.SYS").string();
    ReadUsersSys(s, dir / "USERS.SYS", MapEnvironment(), RealFileSystem::Instance());

    s.timeLeftMinutes = 20;
    s.minutesUsed = 15;
    s.sysopTimeAdjust = 10;  // taken away: 30 counted at entry become 40
    // The level field has two bytes, so the low 16 bits are stored: hex 12345 becomes 2345.
    // Uploads wrap the same way, and 70000 is stored as 4464.
    s.securityLevel = 0x12345;
    s.protocol = "X";
    // The page length has one byte and is held at its maximum instead of wrapping: 300 is stored
    // as 255, where cutting it to the low byte would give 44.
    s.pageLength = 300;
    s.uploads = 70000;
    s.downloads = 18;
    // The path names USERS.SYS, but the PCBOARD.SYS beside it is updated too, with the minutes
    // used and the time left. The clock time is passed in, so the text expected at offset 134 is
    // fixed.
    WriteUsersSys(s, dir / "USERS.SYS", LocalTime{2025, 6, 14, 9, 5, 0},
                  RealFileSystem::Instance());

    // The text at offset 80 is left as it is for this kind.
    EXPECT_EQ(dir.Read("PCBOARD.SYS"), Edited(pcboardSys, {{54, Le16(15)}, {109, Le16(20)}}));
    EXPECT_EQ(dir.Read("USERS.SYS"), Edited(usersSys, {{39, "\x01"},
                                                       {134, "09:05 "},
                                                       {141, "X"},
                                                       {145, Le16(0x2345)},
                                                       {149, "\xFF"},
                                                       {150, Le16(70000 - 65536)},
                                                       {152, Le16(18)},
                                                       {220, Le16(40)}}));
}

TEST(WriteUsersSys, WritesSynchronetsUnchangedVisitBackWithTheTimeOfDay) {
    TempDir dir;
    const MapEnvironment env = WriteBbsFiles(dir, HostUserFile());
    const std::string pcboardSys = ReadWholeFile(Fixture("synchronet-linux-native/PCBOARD.SYS"));
    const std::string usersSys = ReadWholeFile(Fixture("synchronet-linux-native/USERS.SYS"));
    dir.Write("PCBOARD.SYS", pcboardSys);
    dir.Write("USERS.SYS", usersSys);
    DoorState s;
    ReadUsersSys(s, dir / "USERS.SYS", env, RealFileSystem::Instance());
    // As in the PCBOARD.SYS test, the time left has to be carried over, or the bytes at 109 would
    // change to 0.
    s.timeLeftMinutes = s.minutesLeftAtEntry;
    WriteUsersSys(s, dir / "USERS.SYS", LocalTime{2025, 6, 14, 21, 30, 0},
                  RealFileSystem::Instance());
    // minutes used are written from the door's count (0: not read for this kind).
    EXPECT_EQ(dir.Read("PCBOARD.SYS"), Edited(pcboardSys, {{54, Le16(0)}}));
    // The minutes counted stay at 5 because the sysop's adjustment is 0. That leaves two edits:
    // the byte at 39, which is set to 1, and the time of day.
    EXPECT_EQ(dir.Read("USERS.SYS"), Edited(usersSys, {{39, "\x01"}, {134, "21:30 "}}));
}

}  // namespace
}  // namespace quandrix
