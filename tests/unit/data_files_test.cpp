/*
 * Pins the on-disk form of the game's data files and the rules for reading them back, including
 * loose or damaged input. Most tests format or write a value, compare the exact bytes, and parse
 * them again; files go into a temporary directory. For the visitor list, a plain reference reader
 * and a reference admission are kept here, and the production reader and the in-place
 * AdmitToVisitorList must agree with them on a table of awkward lists. The same lists are then
 * read through small windows, so that each way of reading gives the same bytes and the same visit
 * count.
 */
#include "game/data_files.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "fakes.h"
#include "game/data_format.h"

namespace quandrix {
namespace {

using test::TempDir;

// The values are chosen to stress the format: a large and a negative number, commas, quotes,
// leading blanks, and empty prize lines both in the middle and in a row. Changing one means
// changing the expected bytes in the layout test too.
VaultConfig SampleConfig() {
    VaultConfig c;
    c.colorBulletinPath = "/srv/bbs/bull/qdwin.ans";
    c.asciiBulletinPath = "/srv/bbs/bull/qdwin.asc";
    c.combination = {12, 55, 999999999, -4};
    // clang-format off
    c.prizeLines = {"A modem, a mouse, and a \"real\" prize", "", "   indented, with commas,",
                    "\"quoted from the start", "", "", "last"};
    // clang-format on
    c.crackedFlag = "YES";
    c.winnerName = "Jane Doe, Jr.";
    c.crackedDate = "06-14-1994";
    c.lastPlayer = "Jane Doe, Jr.";
    c.highNumber = 1000;
    c.resetDate = "06-01-1994";
    c.attemptsPerVisit = 5;
    c.visitsPerDay = 3;
    return c;
}

// The lines are 2 paths, 4 combination numbers, 7 prize lines and 8 single fields. Texts are
// written bare, without quotes, and an empty prize line still takes its line; dropping one would
// shift each field after it.
TEST(VaultConfigFile, IsTwentyOneCrLfLinesInTheirOrder) {
    const std::string expected =
        "/srv/bbs/bull/qdwin.ans\r\n/srv/bbs/bull/qdwin.asc\r\n12\r\n55\r\n999999999\r\n-4\r\n"
        "A modem, a mouse, and a \"real\" prize\r\n\r\n   indented, with commas,\r\n"
        "\"quoted from the start\r\n\r\n\r\nlast\r\n"
        "YES\r\nJane Doe, Jr.\r\n06-14-1994\r\nJane Doe, Jr.\r\n1000\r\n06-01-1994\r\n5\r\n3\r\n";
    EXPECT_EQ(FormatVaultConfig(SampleConfig()), expected);
}

TEST(VaultConfigFile, RoundTripKeepsEveryTextWhole) {
    TempDir dir;
    WriteVaultConfig(dir.path(), SampleConfig(), RealFileSystem::Instance());
    EXPECT_EQ(ReadVaultConfig(dir.path(), RealFileSystem::Instance()), SampleConfig());
}

TEST(VaultConfigFile, LinesEndingInLfAloneReadTheSame) {
    std::string lf = FormatVaultConfig(SampleConfig());
    // Erasing one character at the match removes the CR and leaves the LF, so each pass shortens
    // the text by one pair and the loop ends.
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    EXPECT_EQ(ParseVaultConfig(lf, "sysop.cfg"), SampleConfig());
}

TEST(VaultConfigFile, OnlyExactlyYesMeansCracked) {
    // The comparison is exact: neither another case nor a blank on either side is forgiven, so the
    // flag must survive the file without trimming.
    const std::pair<const char*, bool> cases[] = {
        {"YES", true}, {"yes", false}, {"YES ", false}, {" YES", false}, {" ", false}, {"", false},
    };
    for (const auto& [flag, cracked] : cases) {
        VaultConfig c = SampleConfig();
        c.crackedFlag = flag;
        EXPECT_EQ(ParseVaultConfig(FormatVaultConfig(c), "sysop.cfg").IsCracked(), cracked)
            << '"' << flag << '"';
    }
}

TEST(VaultConfigFile, MissingOrShortFileIsAnErrorNamingIt) {
    TempDir dir;
    try {
        ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        // FAIL returns from the test, so the short-file half below runs only after the missing
        // file gave its error.
        FAIL() << "no error for a missing sysop.cfg";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
        EXPECT_NE(std::string(e.what()).find("sysop.cfg"), std::string::npos) << e.what();
    }
    // Three lines out of 21: the message must give both the number found and the number needed,
    // and the code differs from that of a missing file.
    dir.Write("sysop.cfg", "a\r\nb\r\n1\r\n");
    try {
        ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        FAIL() << "no error for a short sysop.cfg";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::InputPastEnd);
        EXPECT_NE(std::string(e.what()).find("sysop.cfg is too short: it has 3 lines"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("21"), std::string::npos) << e.what();
    }
}

TEST(NumberField, ReadsLeadingDigitsAndNeverFails) {
    // Leading blanks and a sign are accepted, then digits up to the first other character, so
    // "1,000" gives 1 and "2.9" gives 2 without rounding. No digits give 0, and values beyond 32
    // bits stop at the nearest limit.
    const std::pair<const char*, int32_t> cases[] = {
        // clang-format off
        {"42", 42},           {"   42", 42},         {"-17", -17},
        {"+8", 8},            {"12abc", 12},         {"abc", 0},
        {"", 0},              {"1,000", 1},          {"2.9", 2},
        {"99999999999", 2147483647}, {"-99999999999", -2147483648}, {"-", 0},
        // clang-format on
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseNumberField(text), value) << text;
}

TEST(VaultStatsFile, RoundTripsAndReadsLettersAsTheNumberRuleSays) {
    TempDir dir;
    WriteVaultStats(dir.path(), {7, 1, 30}, RealFileSystem::Instance());
    EXPECT_EQ(dir.Read("stats.dat"), "7\r\n1\r\n30\r\n");
    EXPECT_EQ(ReadVaultStats(dir.path(), RealFileSystem::Instance()), (VaultStats{7, 1, 30}));
    // "lots" has no digits and reads as 0, the blank before 2 is skipped, and "3x" stops at the x.
    dir.Write("stats.dat", "lots\r\n 2\r\n3x\r\n");
    EXPECT_EQ(ReadVaultStats(dir.path(), RealFileSystem::Instance()), (VaultStats{0, 2, 3}));
}

TEST(VisitorListFile, MatchesTheDocumentedExampleByteForByte) {
    // The first line is the number of records; in each record the name and date are quoted and the
    // visits are not.
    const VisitorList list{{{"Nobody", "06-14-1994", 1}, {"Jane Doe", "06-14-1994", 1}}};
    EXPECT_EQ(FormatVisitorList(list),
              "2\r\n\"Nobody\",\"06-14-1994\",1\r\n\"Jane Doe\",\"06-14-1994\",1\r\n");
}

TEST(VisitorListFile, NamesWithCommasAndQuotesReadBackWhole) {
    TempDir dir;
    // A quote inside a name is doubled when written, so the name that is a single quote becomes
    // four: the opening one, the doubled pair and the closing one. An empty name is still written
    // as a pair of quotes.
    const VisitorList list{{{"Jane Doe, Jr.", "06-14-1994", 2},
                            {"Jo \"JD\" Doe", "06-14-1994", 1},
                            {"\"", "06-14-1994", 3},
                            {"", "06-14-1994", 4}}};
    WriteVisitorList(dir.path(), list, RealFileSystem::Instance());
    EXPECT_EQ(
        dir.Read("qdusers.dat"),
        "4\r\n\"Jane Doe, Jr.\",\"06-14-1994\",2\r\n\"Jo \"\"JD\"\" Doe\",\"06-14-1994\",1\r\n"
        "\"\"\"\",\"06-14-1994\",3\r\n\"\",\"06-14-1994\",4\r\n");
    EXPECT_EQ(ReadVisitorList(dir.path(), RealFileSystem::Instance()), list);
}

TEST(VisitorListFile, ReadsLooseRecordsAsTheFieldRulesSay) {
    // Blanks around a field are dropped, quoted or not, and "x" as a number is 0. A quote that is
    // never closed takes the rest of its line, comma included, which leaves that record with an
    // empty date and 0 visits.
    const VisitorList read = ParseVisitorList(
        "3\n  \"Ann\" , \"01-02-2026\",  5 \r\nBob Smith ,01-02-2026,x\r\n\"Open quote,06-14\r\n",
        "qdusers.dat");
    const VisitorList expected{
        {{"Ann", "01-02-2026", 5}, {"Bob Smith", "01-02-2026", 0}, {"Open quote,06-14", "", 0}}};
    EXPECT_EQ(read, expected);
}

TEST(VisitorListFile, ACountBeyondTheLinesIsInputPastEnd) {
    // One record where three are promised, the largest count with no record at all, and an empty
    // text without even a count line.
    for (const char* bytes : {"3\r\n\"A\",\"x\",1\r\n", "2147483647\r\n", ""}) {
        try {
            ParseVisitorList(bytes, "qdusers.dat");
            FAIL() << "no error for " << bytes;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::InputPastEnd);
            EXPECT_NE(std::string(e.what()).find("qdusers.dat"), std::string::npos);
        }
    }
    // A negative count is not an error: it reads as an empty list.
    EXPECT_EQ(ParseVisitorList("-3\r\n", "qdusers.dat"), VisitorList{});
}

TEST(VisitorListFile, PlaceholderIsNobodyWithOneVisitToday) {
    TempDir dir;
    WriteVisitorList(dir.path(), PlaceholderVisitorList("12-21-2026"), RealFileSystem::Instance());
    EXPECT_EQ(dir.Read("qdusers.dat"), "1\r\n\"Nobody\",\"12-21-2026\",1\r\n");
}

// The list read by the field rules alone, line by line, with none of the reader's
// shortcuts for records in the written form: what ParseVisitorList must give.
VisitorList ReadByFieldRules(std::string_view bytes) {
    const std::vector<std::string> lines = SplitLines(bytes);
    if (lines.empty()) throw Error(ErrorCode::InputPastEnd, "no count line");
    const int32_t count = ParseNumberField(lines[0]);
    // A count of zero or less asks for no records; the test before the cast keeps a negative one
    // from turning into a huge size_t.
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    // The extra one is the count line itself. Lines beyond the count are allowed and ignored.
    if (lines.size() < wanted + 1) throw Error(ErrorCode::InputPastEnd, "too few lines");
    VisitorList list;
    for (size_t i = 1; i <= wanted; ++i) {
        std::vector<std::string> f = ParseQuotedRecord(lines[i]);
        // Missing fields become empty texts, and an empty visits field then reads as 0; fields
        // past the third are dropped.
        f.resize(3);
        list.entries.push_back({f[0], f[1], ParseNumberField(f[2])});
    }
    return list;
}

// Admission as it was made on the parsed list: every record read into fields, the
// caller's first one counted (or the caller added), the whole list formatted again; the
// placeholder is never the caller's.
auto AdmitByParsing(std::string_view bytes, std::string_view caller, std::string_view today) {
    VisitorList list = ReadByFieldRules(bytes);
    struct {
        std::string bytes;
        std::optional<int32_t> mostVisits;
    } out;
    // The placeholder is told by its entry, not by name alone, so a caller named Nobody gets a
    // record of his own, and a second "Nobody" record can be his.
    const auto callers = [&](size_t i) {
        return !IsPlaceholderVisitor(list, i) && list.entries[i].name == caller;
    };
    // The highest count is taken before today's visit is added, and over all the caller's records,
    // not just the first. Starting from the record's own visits rather than 0 keeps a negative
    // count as it is; with no record the result stays empty.
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const VisitorEntry& e = list.entries[i];
        if (callers(i)) out.mostVisits = std::max(out.mostVisits.value_or(e.visits), e.visits);
    }
    bool found = false;
    for (size_t i = 0; i < list.entries.size(); ++i) {
        VisitorEntry& e = list.entries[i];
        if (callers(i)) {
            // Only the first matching record is counted and dated. The capped addition matters for
            // a record already at 2147483647, where a plain + 1 would overflow.
            e.visits = AddCapped(e.visits, 1);
            e.date = std::string(today);
            found = true;
            break;
        }
    }
    // A new caller goes to the end of the list with one visit, while mostVisits stays empty to
    // show that no earlier record was found.
    if (!found) list.entries.push_back({std::string(caller), std::string(today), 1});
    // Formatting the whole list again also puts loose records into the written form and drops
    // lines beyond the count, so the in-place edit has to do the same.
    out.bytes = FormatVisitorList(list);
    return out;
}

// Records of 50 to 80 bytes, around the 64 that the reader looks at in one go, in the
// written form and out of it (a quote doubled, a leading zero, a line end of LF alone),
// and among them the caller's and one whose name only starts as the caller's.
std::string LongRecords() {
    std::string records;
    int count = 0;
    // Some lengths get a special record: 40 is the caller, 41 is "Ann" followed by blanks, 45 has
    // a quote in the name, 50 writes its visits as "050", and 55 ends in LF alone.
    for (size_t length = 30; length <= 62; ++length, ++count) {
        const std::string visits = std::to_string(length);
        std::string name = std::string(length, 'a' + static_cast<char>(length % 26));
        if (length == 40) name = "Ann";
        if (length == 41) name = "Ann" + std::string(length - 3, ' ');
        if (length == 45) name[3] = '"';
        records += QuotedText(name) + ",\"12-20-2026\"," + (length == 50 ? "0" : "") + visits +
                   (length == 55 ? "\n" : "\r\n");
    }
    // A second record for Ann, older but with more visits: the one at length 40 goes from 40 to
    // 41, while the most visits must come out as 999.
    records += "\"Ann\",\"12-19-2026\",999\r\n";
    return std::to_string(count + 1) + "\r\n" + records;
}

TEST(VisitorListFile, AdmissionInTheBytesWritesWhatTheParsedListWrote) {
    const std::string nobody = "\"Nobody\",\"12-20-2026\",1\r\n";
    const std::string ann = "\"Ann\",\"12-20-2026\",2\r\n";
    const std::string bob = "\"Bob\",\"12-20-2026\",1\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string caller;
    };
    // No expected result is written out here; each row only needs a list and a caller, since
    // AdmitByParsing works out the answer. A new edge case is therefore one more row.
    const Case cases[] = {
        {"the caller first", "3\r\n" + ann + nobody + bob, "Ann"},
        {"the caller last", "3\r\n" + nobody + bob + ann, "Ann"},
        {"the caller in the middle", "3\r\n" + nobody + ann + bob, "Ann"},
        {"a new caller", "3\r\n" + nobody + ann + bob, "Cyd"},
        {"the placeholder only", "1\r\n" + nobody, "Ann"},
        {"the placeholder's own name", "1\r\n" + nobody, "Nobody"},
        {"the placeholder's name later too", "2\r\n" + nobody + nobody, "Nobody"},
        {"the placeholder's name first, not written so", "1\r\n\"Nobody\" ,\"x\",1\r\n", "Nobody"},
        {"the caller twice: the first counted, the most visits of both",
         "3\r\n\"Ann\",\"12-19-2026\",1\r\n" + bob + "\"Ann\",\"12-20-2026\",7\r\n", "Ann"},
        {"a name with quotes and commas", "2\r\n\"Jo \"\"JD\"\", Jr.\",\"x\",4\r\n" + bob,
         "Jo \"JD\", Jr."},
        {"a name that only starts like the caller's", "2\r\n\"Ann Lee\",\"x\",4\r\n" + bob, "Ann"},
        {"a caller's name with a line end", "1\r\n\"Ann Lee\",\"x\",4\r\n", "Ann\r\nLee"},
        {"lone LF line ends", "3\n\"Ann\",\"x\",2\n\"Bob\",\"x\",1\n\"Cyd\",\"x\",1\n", "Bob"},
        {"lone CR line ends", "2\r\"Ann\",\"x\",2\r\"Bob\",\"x\",1\r", "Ann"},
        {"mixed line ends", "3\r\n" + nobody + "\"Ann\",\"x\",2\n" + bob, "Bob"},
        {"a last line without its line end", "2\r\n" + nobody + "\"Ann\",\"x\",2", "Ann"},
        {"a last line without its line end, new caller", "2\r\n" + nobody + "\"Ann\",\"x\",2",
         "Cyd"},
        {"loose records", "3\r\n  \"Ann\" , \"x\",  5 \r\nBob Smith ,x,y\r\n\"Open,06\r\n",
         "Bob Smith"},
        {"numbers not in the written form",
         "5\r\n\"A\",\"x\",007\r\n\"B\",\"x\",+3\r\n\"C\",\"x\",-0\r\n\"D\",\"x\",99999999999\r\n"
         "\"E\",\"x\",-2147483648\r\n",
         "E"},
        {"the most visits, capped", "1\r\n\"Ann\",\"x\",2147483647\r\n", "Ann"},
        {"a short record", "2\r\n\"Ann\"\r\n\"Bob\",\"x\"\r\n", "Ann"},
        {"an empty record line", "2\r\n\r\n" + ann, "Ann"},
        {"an unclosed quote", "2\r\n\"Ann,\"x\",1\r\n" + bob, "Bob"},
        {"blanks after the quote", "1\r\n\"Ann\" ,\"x\",1\r\n", "Ann"},
        {"lines beyond the count", "1\r\n" + nobody + ann + "garbage\r\n", "Ann"},
        {"a count of zero", "0\r\n" + ann, "Ann"},
        {"a negative count", "-3\r\n", "Ann"},
        {"a count with blanks and text", " 2 visitors\r\n" + nobody + ann, "Ann"},
        {"a count line alone, no line end", "0", "Ann"},
        {"an empty caller", "1\r\n\"\",\"x\",1\r\n", ""},
        {"long records around the length read at once", LongRecords(), "Ann"},
        {"long records around the length read at once, new caller", LongRecords(), "Cyd"},
    };
    for (const Case& c : cases) {
        // Checks the production reader against the plain rules first, so a difference in reading
        // shows up apart from one in admission.
        EXPECT_EQ(ParseVisitorList(c.bytes, "qdusers.dat"), ReadByFieldRules(c.bytes)) << c.what;
        const auto expected = AdmitByParsing(c.bytes, c.caller, "12-21-2026");
        // The result is turned into a file with the original bytes at hand, so those passed to
        // Bytes must be the ones that were admitted.
        const AdmittedVisitorList edited =
            AdmitToVisitorList(c.bytes, "qdusers.dat", c.caller, "12-21-2026");
        EXPECT_EQ(edited.Bytes(c.bytes), expected.bytes) << c.what;
        EXPECT_EQ(edited.mostVisits, expected.mostVisits) << c.what;
        // Read through a window of any size, a line end or a record cut at its edge.
        for (const size_t window : {1, 2, 3, 5, 8, 13, 21, 64, 100}) {
            // A new source for each window makes every run start at the first byte.
            BytesSource source{c.bytes};
            const AdmittedVisitorList read =
                AdmitToVisitorList(source, "qdusers.dat", c.caller, "12-21-2026", window);
            EXPECT_EQ(read.Bytes(c.bytes), expected.bytes) << c.what << ", window " << window;
            EXPECT_EQ(read.mostVisits, expected.mostVisits) << c.what << ", window " << window;
        }
    }
}

TEST(VisitorListFile, AdmissionInTheBytesFailsAsTheReaderDoes) {
    // The last list promises two records and has a single empty line: an empty line counts as a
    // record, but one is still too few.
    for (const char* bytes : {"3\r\n\"A\",\"x\",1\r\n", "2147483647\r\n", "", "2\r\n\r\n"}) {
        std::string parsed, edited;
        try {
            ParseVisitorList(bytes, "qdusers.dat");
        } catch (const Error& e) {
            parsed = e.what();
        }
        try {
            AdmitToVisitorList(bytes, "qdusers.dat", "Ann", "12-21-2026");
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::InputPastEnd);
            edited = e.what();
        }
        // Both texts start out empty, so if neither call threw they would compare equal; this
        // check rules that out.
        EXPECT_FALSE(edited.empty()) << bytes;
        EXPECT_EQ(edited, parsed) << bytes;
        for (const size_t window : {1, 4, 64}) {
            BytesSource source{bytes};
            try {
                AdmitToVisitorList(source, "qdusers.dat", "Ann", "12-21-2026", window);
                // Unlike FAIL, this does not return, so the remaining windows and lists are still
                // tried.
                ADD_FAILURE() << bytes << " read, window " << window;
            } catch (const Error& e) {
                EXPECT_EQ(e.what(), parsed) << bytes << ", window " << window;
            }
        }
    }
}

TEST(MaintenanceFile, HoldsOneQuotedDate) {
    TempDir dir;
    WriteMaintenanceDate(dir.path(), "06-14-1994", RealFileSystem::Instance());
    EXPECT_EQ(dir.Read("maint.dat"), "\"06-14-1994\"\r\n");
    EXPECT_EQ(ReadMaintenanceDate(dir.path(), RealFileSystem::Instance()), "06-14-1994");
    // A quoted empty date is valid and reads as an empty text, not as an error.
    dir.Write("maint.dat", "\"\"\r\n");
    EXPECT_EQ(ReadMaintenanceDate(dir.path(), RealFileSystem::Instance()), "");
}

TEST(GameLogFile, HeaderIsTheSevenLineBanner) {
    const std::vector<std::string> lines = SplitLines(LogHeader("06-14-1994", "21:07:33"));
    // The checks below index up to lines[6], so a wrong number of lines has to stop the test here.
    ASSERT_EQ(lines.size(), 7u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i].size(), 79u) << "line " << i + 1;
    EXPECT_EQ(lines[0], " " + std::string(78, '\xB0'));
    EXPECT_EQ(lines[1], " \xB0\xDB" + std::string(74, '\xDF') + "\xDB\xB0");
    // The widths add up to 79: a blank and 2 border characters, 16 blanks, 39 characters of title,
    // 19 blanks and 2 border characters.
    EXPECT_EQ(lines[2], " \xB0\xDB" + std::string(16, ' ') +
                            "\xB0 \xB1 \xB2 \xDB The Quandrix Log Sheet  \xDB \xB2 \xB1 \xB0" +
                            std::string(19, ' ') + "\xDB\xB0");
    EXPECT_EQ(lines[3], " \xB0\xDB" + std::string(74, '\xDC') + "\xDB\xB0");
    EXPECT_EQ(lines[4], lines[0]);
    EXPECT_EQ(lines[5], " ");
    EXPECT_EQ(lines[6], " The SYSOP reset the combination on 06-14-1994 at 21:07:33.");
    // SplitLines has taken the line ends off, so the raw text is checked here: 79 characters and
    // CR LF make 81.
    EXPECT_EQ(LogHeader("06-14-1994", "21:07:33").substr(0, 81), lines[0] + "\r\n");
}

TEST(GameLogFile, IsCreatedByTheFirstLineAndAppendedTo) {
    TempDir dir;
    {
        // The block ends the first log before the second is opened on the same file, so the second
        // must append and not start over.
        GameLog log(dir.path(), RealFileSystem::Instance());
        log.WriteLine("Jane Doe entered Quandrix 06-14-1994 21:07:33");
    }
    GameLog log(dir.path(), RealFileSystem::Instance());
    log.WriteLine("Daily maintenance was run.");
    EXPECT_EQ(dir.Read("qd.log"),
              "Jane Doe entered Quandrix 06-14-1994 21:07:33\r\nDaily maintenance was run.\r\n");
}

TEST(TextLine, ALineBreakInsideATextCannotSplitTheFile) {
    VaultConfig c = SampleConfig();
    c.winnerName = "two\r\nlines";
    const VaultConfig back = ParseVaultConfig(FormatVaultConfig(c), "sysop.cfg");
    // CR and LF each become a blank, hence two between the words. The last field still reading as
    // 3 shows that no line moved.
    EXPECT_EQ(back.winnerName, "two  lines");
    EXPECT_EQ(back.visitsPerDay, 3);
}

}  // namespace
}  // namespace quandrix
