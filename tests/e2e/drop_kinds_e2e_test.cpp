// One local visit of build/quandrix for each of the nine drop-file kinds: the sysop's
// console shows the caller the drop file names, and the file the door leaves behind is
// the one the BBS wrote with exactly the fields the write-back owns changed, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "drivers/system_clock.h"
#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

constexpr auto kWait = 10s;

// When in the visit the door counted its time: the whole minutes it spent in the door and
// the minute of the day it ended in.
struct Moment {
    int minutesInDoor;
    int exitMinute;
};

// What a changed field holds at the end of the visit.
enum class Value {
    Text,         // the text given
    TimeLeft,     // the entry minutes less the minutes in the door
    MinutesUsed,  // the minutes since the logon minute given
    TimeOfDay,    // the end of the visit as hh:mm and a blank
};
enum class Place { Line, Int16, Bytes };  // a text line (1-based), or a binary field's offset

struct Change {
    Place place;
    int at;
    Value value;
    int base;          // entry minutes or logon minute
    std::string text;  // the text, or the text before a number
};

Change LineText(int line, std::string text) {
    return {Place::Line, line, Value::Text, 0, std::move(text)};
}
// A number line; before is text the format writes ahead of the number.
Change LineNumber(int line, Value value, int base, std::string before = "") {
    return {Place::Line, line, value, base, std::move(before)};
}
Change Int16Field(int offset, Value value, int base) {
    return {Place::Int16, offset, value, base, ""};
}
Change BytesAt(int offset, Value value, std::string text = "") {
    return {Place::Bytes, offset, value, 0, std::move(text)};
}

// A drop file the visit leaves behind, and how it differs from the file the BBS wrote.
struct Expected {
    std::string name;  // on disk
    std::vector<Change> changes;
};

struct KindCase {
    std::string kind;                                        // test name
    std::vector<std::pair<std::string, std::string>> files;  // fixture, name on disk
    std::string configured;                                  // the name the kit configuration gives
    std::string extraConfig = {};                            // kit configuration lines after 4
    bool pcboard = false;   // comes with the BBS configuration file and user file, PCBDAT set
    bool logonNow = false;  // the logon time at the end of the line becomes the time now
    std::string userName;   // shown on the status line
    std::vector<Expected> expected;
};

// gtest names the case in its messages by its kind.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.kind; }

std::vector<KindCase> Cases() {
    const std::string l = "dropfiles/ours/local/";
    constexpr int kPcbLogon = 21 * 60 + 7;  // the PCBOARD.SYS fixture's logon time, 21:07
    return {
        {.kind = "PcboardSys",
         .files = {{l + "PCBOARD.SYS", "PCBOARD.SYS"}},
         .configured = "PCBOARD.SYS",
         .pcboard = true,
         .userName = "JOHN SMITH",
         .expected = {{"PCBOARD.SYS",
                       {Int16Field(54, Value::MinutesUsed, kPcbLogon),
                        Int16Field(109, Value::TimeLeft, 33), BytesAt(80, Value::Text, "EN  ")}}}},
        // The PCBOARD.SYS beside USERS.SYS is written back too, its bytes at 80 kept.
        {.kind = "UsersSys",
         .files = {{l + "USERS.SYS", "USERS.SYS"}, {l + "PCBOARD.SYS", "PCBOARD.SYS"}},
         .configured = "USERS.SYS",
         .pcboard = true,
         .userName = "JOHN Q SMITH",
         .expected = {{"PCBOARD.SYS",
                       {Int16Field(54, Value::MinutesUsed, kPcbLogon),
                        Int16Field(109, Value::TimeLeft, 33)}},
                      {"USERS.SYS",
                       {BytesAt(39, Value::Text, "\x01"), BytesAt(134, Value::TimeOfDay)}}}},
        {.kind = "DoorSys",
         .files = {{l + "DOOR.SYS", "DOOR.SYS"}},
         .configured = "DOOR.SYS",
         .userName = "JDoe",
         .expected = {{"DOOR.SYS", {LineNumber(19, Value::TimeLeft, 45)}}}},
        {.kind = "CallInfoBbs",
         .files = {{l + "CALLINFO.BBS", "callinfo.bbs"}},
         .configured = "CALLINFO.BBS",
         .userName = "JDoe",
         .expected = {{"callinfo.bbs",
                       {LineNumber(5, Value::TimeLeft, 45),
                        LineNumber(9, Value::MinutesUsed, 21 * 60 + 12)}}}},
        {.kind = "ChainTxt",
         .files = {{l + "CHAIN.TXT", "CHAIN.TXT"}},
         .configured = "CHAIN.TXT",
         .userName = "JANE DOE",
         .expected = {{"CHAIN.TXT", {}}}},
        {.kind = "DorInfoDef",
         .files = {{l + "DORINFO1.DEF", "dorinfo1.def"}},
         .configured = "DORINFO1.DEF",
         .userName = "JANE DOE",
         .expected = {{"dorinfo1.def", {LineNumber(12, Value::TimeLeft, 45, " ")}}}},
        {.kind = "SfDoorsDat",
         .files = {{l + "SFDOORS.DAT", "SFDOORS.DAT"}},
         .configured = "SFDOORS.DAT",
         .userName = "Jane Doe",
         .expected = {{"SFDOORS.DAT", {LineNumber(7, Value::TimeLeft, 45)}}}},
        // USERINFO.DAT's values go back in the DOOR.SYS beside it.
        {.kind = "UserInfoDat",
         .files = {{l + "USERINFO.DAT", "USERINFO.DAT"}, {l + "DOOR.SYS", "DOOR.SYS"}},
         .configured = "USERINFO.DAT",
         .userName = "Jane Doe",
         .expected = {{"USERINFO.DAT", {}},
                      {"DOOR.SYS",
                       {LineText(10, "Jane Doe"), LineNumber(19, Value::TimeLeft, 40),
                        LineText(36, "JaneD"), LineText(38, "Y"), LineText(39, "Y"),
                        LineText(43, "06/12/25"), LineText(44, "21:12")}}}},
        {.kind = "GtUserBbs",
         .files = {{l + "GTUSER.BBS", "GTUSER.BBS"}},
         .configured = "GTUSER.BBS",
         .extraConfig = "1\n1\n",
         .logonNow = true,
         .userName = "JANE DOE",
         .expected = {{"GTUSER.BBS", {}}}},
    };
}

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

int MinuteOfDay(const LocalTime& t) { return t.hour * 60 + t.minute; }

// Replaces the text of line number (1-based) of a text file, keeping its line end.
void ReplaceLine(std::string& bytes, int number, const std::string& text) {
    size_t start = 0;
    for (int i = 1; i < number; ++i) start = bytes.find('\n', start) + 1;
    size_t end = bytes.find('\n', start);
    if (end > start && bytes[end - 1] == '\r') {
        --end;
    }
    bytes.replace(start, end - start, text);
}

// The file after the visit the moment describes: the original with the changes made.
std::string Apply(std::string bytes, const std::vector<Change>& changes, const Moment& m) {
    for (const Change& c : changes) {
        int number = 0;
        std::string text = c.text;
        switch (c.value) {
            case Value::Text: break;
            case Value::TimeLeft:
                number = c.base - m.minutesInDoor;
                text += std::to_string(number);
                break;
            case Value::MinutesUsed:
                number = (m.exitMinute - c.base + 1440) % 1440;
                text += std::to_string(number);
                break;
            case Value::TimeOfDay:
                text = TwoDigits(m.exitMinute / 60) + ":" + TwoDigits(m.exitMinute % 60) + " ";
                break;
        }
        switch (c.place) {
            case Place::Line: ReplaceLine(bytes, c.at, text); break;
            case Place::Int16:
                bytes[c.at] = static_cast<char>(number & 0xFF);
                bytes[c.at + 1] = static_cast<char>((number >> 8) & 0xFF);
                break;
            case Place::Bytes: bytes.replace(c.at, text.size(), text); break;
        }
    }
    return bytes;
}

// Where two files first differ, for the failure message.
std::string FirstDifference(const std::string& got, const std::string& expected) {
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    char text[160];
    std::snprintf(text, sizeof text,
                  "%zu bytes, expected %zu; first difference at byte %zu: 0x%02X, expected 0x%02X",
                  got.size(), expected.size(), i,
                  i < got.size() ? static_cast<unsigned char>(got[i]) : 0u,
                  i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0u);
    return text;
}

class DropKindsE2eTest : public ::testing::TestWithParam<KindCase> {
protected:
    DropKindsE2eTest() {
        dir.CopyFilesFrom(QUANDRIX_SHARE_DIR);
        std::filesystem::create_directory(node);
    }

    TempDir dir;                                       // the game directory
    const std::filesystem::path node = dir / "node1";  // the BBS's node directory
};

TEST_P(DropKindsE2eTest, ALocalVisitShowsTheCallerAndWritesBackOnlyTheFieldsTheDoorOwns) {
    const KindCase& c = GetParam();
    const std::filesystem::path fixtures(QUANDRIX_FIXTURES_DIR);
    for (const auto& [fixture, name] : c.files) {
        std::filesystem::copy_file(fixtures / fixture, node / name);
    }
    if (c.logonNow) {
        // The kind counts the time left from the logon time: a logon now leaves it all.
        const LocalTime now = SystemClock().Now();
        std::string line = TempDir::ReadFile(node / c.files[0].second);
        line.replace(line.find("\r\n") - 5, 5, TwoDigits(now.hour) + ":" + TwoDigits(now.minute));
        TempDir::WriteFile(node / c.files[0].second, line);
    }
    PtyTerminal::Options options;
    // The drop file says the caller is local; CONSOLE makes the door's terminal the sysop's.
    options.argv = {QUANDRIX_BINARY, (node / "door.cfg").string(), "CONSOLE"};
    options.cwd = dir.path();
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    if (c.pcboard) {
        // The BBS configuration file: line 29 names the user file.
        std::filesystem::copy_file(fixtures / "dropfiles/ours/pcboard/USERS", node / "USERS");
        std::string config;
        for (int i = 1; i < 29; ++i) config += "setting " + std::to_string(i) + "\r\n";
        TempDir::WriteFile(node / "pcboard.dat", config + (node / "USERS").string() + "\r\n");
        options.env.push_back({"PCBDAT", (node / "pcboard.dat").string()});
    }
    // The BBS names the drop file in capitals, whatever its letter case on disk.
    TempDir::WriteFile(node / "door.cfg", (node / c.configured).string() +
                                              "\nPrairie Node BBS\nSam\nSysop\n" + c.extraConfig);

    std::vector<std::string> originals;
    for (const Expected& e : c.expected) originals.push_back(TempDir::ReadFile(node / e.name));
    const std::vector<std::string> namesBefore = TempDir::NamesIn(node);

    const int firstMinute = MinuteOfDay(SystemClock().Now());
    {
        PtyTerminal console(options);
        ASSERT_TRUE(console.WaitForText("to Continue", kWait)) << console.ScreenText();
        console.Type("\r");
        ASSERT_TRUE(console.WaitForText("The last player to attempt", kWait))
            << console.ScreenText();
        console.Type("\r");
        ASSERT_TRUE(console.WaitForText("Quandrix was reset on", kWait)) << console.ScreenText();
        EXPECT_NE(console.Row(24).find(c.userName), std::string::npos) << console.Row(24);
        console.Type("q\r");
        ASSERT_EQ(console.WaitForExit(kWait), 0) << console.ScreenText();
    }
    int lastMinute = MinuteOfDay(SystemClock().Now());
    if (lastMinute < firstMinute) {
        lastMinute += 1440;  // the visit passed midnight
    }

    // Every start and end minute the visit may have counted.
    std::vector<Moment> moments;
    for (int start = firstMinute; start <= lastMinute; ++start) {
        for (int end = start; end <= lastMinute; ++end) {
            moments.push_back({end - start, end % 1440});
        }
    }
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const Expected& e = c.expected[i];
        std::set<std::string> candidates;
        for (const Moment& m : moments) candidates.insert(Apply(originals[i], e.changes, m));
        const std::string written = TempDir::ReadFile(node / e.name);
        EXPECT_TRUE(candidates.count(written))
            << e.name << ": " << FirstDifference(written, *candidates.begin());
    }
    // Rewritten under their own names: no second file in capitals, no temporary left.
    EXPECT_EQ(TempDir::NamesIn(node), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(DropKinds, DropKindsE2eTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             return info.param.kind;
                         });

}  // namespace
}  // namespace quandrix
