/*
 * Checks how a path typed in the wrong case is matched to what is on disk, and how a word is found
 * in a command line. The path tests share a fixture that fills a temporary directory with names in
 * mixed case, then compare the resolved path with the exact spelling expected. Those that use
 * relative paths move the process into that directory and must move it back.
 */
#include "drivers/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fakes.h"

namespace quandrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class ResolvePath : public ::testing::Test {
protected:
    // The last three files differ only in case, so the tests need a case-sensitive file system;
    // elsewhere they would be one file and the choice between them could not be seen.
    ResolvePath() {
        fs::create_directories(dir / "BBS" / "Node2");
        dir.Write("door.sys", "1");
        dir.Write("BBS/Node2/DOOR.SYS", "2");
        dir.Write("Both.CFG", "3");
        dir.Write("both.cfg", "4");
        dir.Write("BOTH.cfg", "5");
    }
    fs::path Resolve(const fs::path& p) { return ResolvePathCaseInsensitive(p); }

    TempDir dir;
};

// Directories are matched as well as the file name, while ".", ".." and a trailing slash stay in
// the result as they were asked.
TEST_F(ResolvePath, FindsTheFileThatWasMeant) {
    const struct {
        fs::path asked;
        fs::path found;
    } cases[] = {
        {"door.sys", "door.sys"},
        {"DOOR.SYS", "door.sys"},
        {"Door.Sys", "door.sys"},
        {"bbs/node2/door.sys", "BBS/Node2/DOOR.SYS"},
        {"BBS/NODE2/door.SYS", "BBS/Node2/DOOR.SYS"},
        {"bbs/./node2/../Node2/door.sys", "BBS/./Node2/../Node2/DOOR.SYS"},
        {"both.cfg", "both.cfg"},  // an exact match wins
        {"Both.CFG", "Both.CFG"},
        {"BOTH.CFG", "BOTH.cfg"},  // else the first in byte order ("BOTH" < "Both" < "both")
        {"bbs/node2/", "BBS/Node2/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Resolve(dir.path() / c.asked), dir.path() / c.found) << c.asked;
    }
}

TEST_F(ResolvePath, GivesTheOriginalPathBackWhenNothingMatches) {
    for (const fs::path asked :
         {"NODE2/DOOR.SYS", "BBS/NODE2/DORINFO1.DEF", "door.sys/x", "BBS/Node3/DOOR.SYS"}) {
        EXPECT_EQ(Resolve(dir.path() / asked), dir.path() / asked) << asked;
    }
    EXPECT_EQ(Resolve(""), fs::path());
}

TEST_F(ResolvePath, ResolvesRelativePathsFromTheCurrentDirectory) {
    // The current directory belongs to the whole process, so both results are taken first and it
    // is put back before they are checked.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const fs::path found = Resolve("bbs/NODE2/door.sys");
    const fs::path missing = Resolve("BBS/NODE9/DOOR.SYS");
    fs::current_path(before);
    EXPECT_EQ(found, "BBS/Node2/DOOR.SYS");
    EXPECT_EQ(missing, "BBS/NODE9/DOOR.SYS");
}

// "Bbs/node2/door.sys" gets to the last step because its capitals, "BBS/NODE2/DOOR.SYS", name no
// directory here: the real one is Node2.
TEST_F(ResolvePath, AsWrittenTriesTheSysopsSpellingThenCapitalsThenAnyCase) {
    dir.Write("Mixed.Sys", "6");
    dir.Write("MIXED.SYS", "7");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const struct {
        fs::path written;
        fs::path found;
    } cases[] = {
        {"door.sys", "door.sys"},                      // as written
        {"both.cfg", "both.cfg"},                      // as written, over BOTH.cfg and Both.CFG
        {"mixed.sys", "MIXED.SYS"},                    // upper-cased, over Mixed.Sys
        {"Bbs/node2/door.sys", "BBS/Node2/DOOR.SYS"},  // then any case
        {"bbs/node9/door.sys", "bbs/node9/door.sys"},  // nothing: as written
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveAsWritten(c.written), c.found) << c.written;
    }
    fs::current_path(before);
}

// Only a whole word counts, so "/usr/local/door.cfg" does not hold LOCAL. An empty word is never
// found, not even between the two blanks of "a  b".
TEST(ContainsWord, FindsBlankSeparatedWordsIgnoringCase) {
    const struct {
        const char* commandLine;
        const char* word;
        bool found;
    } cases[] = {
        {"door.cfg local", "LOCAL", true},
        {"LOCAL", "local", true},
        {"  Local\tdoor.cfg  ", "LOCAL", true},
        {"/usr/local/door.cfg", "LOCAL", false},
        {"door.cfg locally", "LOCAL", false},
        {"door.cfg nonlocal", "LOCAL", false},
        {"", "LOCAL", false},
        {"door.cfg local", "", false},
        {"a  b", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContainsWord(c.commandLine, c.word), c.found)
            << '"' << c.commandLine << "\" / \"" << c.word << '"';
    }
}

}  // namespace
}  // namespace quandrix
