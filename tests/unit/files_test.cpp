#include "drivers/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>

#include "base/errors.h"
#include "fakes.h"
#include "faulty_file_system.h"
#include "game/data_files.h"

namespace quandrix {
namespace {

using test::TempDir;

TEST(FileSource, ReadsEveryByteFromAnyOffset) {
    TempDir dir;
    std::mt19937 random(7);
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, (size_t{1} << 20) - 1,
                              size_t{1} << 20, (size_t{5} << 20) + 3}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        dir.Write("file", bytes);
        FileSource source(dir / "file");
        EXPECT_EQ(source.size(), size);
        // More room than the file holds: all of it, and the end seen at once.
        std::string read(size + 1, '\0');
        ASSERT_EQ(source.ReadInto(0, read.data(), read.size()), size);
        EXPECT_TRUE(std::string_view(read.data(), size) == bytes) << size << " bytes";
        // From the middle on, and past the end.
        const size_t half = size / 2;
        ASSERT_EQ(source.ReadInto(half, read.data(), read.size()), size - half);
        EXPECT_TRUE(std::string_view(read.data(), size - half) == bytes.substr(half)) << size;
        EXPECT_EQ(source.ReadInto(size + 10, read.data(), read.size()), 0u);
    }
    EXPECT_THROW(FileSource(dir / "missing"), Error);
    EXPECT_THROW(FileSource(dir.path()), Error);
}

TEST(ReplaceFileAtomically, WritesExactBytesAndLeavesNoTemporaryFile) {
    TempDir dir;
    ReplaceFileAtomically(dir / "a.dat", std::string("one\r\n\0two\xFF", 10));
    ReplaceFileAtomically(dir / "a.dat", "new");
    EXPECT_EQ(dir.Read("a.dat"), "new");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.dat"});
}

// Runs of a source file copied between given bytes: from the very file replaced (the
// source stays open on the old file), and from a file on another file system (where the
// kernel may not copy between them, the runs go through a buffer). A run past the
// source's end (it shrank since it was read) fails and leaves the old file and no litter.
TEST(ReplaceFileAtomically, CopiesRunsOfASourceBetweenGivenBytes) {
    TempDir dir;
    const auto run = [](uint64_t offset, uint64_t size) {
        WritePiece piece;
        piece.offset = offset;
        piece.size = size;
        piece.fromSource = true;
        return piece;
    };
    const std::string digits = "0123456789";
    dir.Write("list.dat", digits);
    {
        FileSource source(dir / "list.dat");
        ReplaceFileAtomically(dir / "list.dat",
                              {{.bytes = "A"}, run(2, 3), {.bytes = "B"}, run(7, 3)}, source);
    }
    EXPECT_EQ(dir.Read("list.dat"), "A234B789");

    std::string other = "/dev/shm/quandrix-source-XXXXXX";
    const int fd = ::mkstemp(other.data());
    if (fd >= 0) {
        ASSERT_EQ(::write(fd, digits.data(), digits.size()), ssize_t(digits.size()));
        ::close(fd);
        {
            FileSource source(other);
            ReplaceFileAtomically(dir / "copy.dat", {run(5, 5), {.bytes = "|"}, run(0, 5)}, source);
        }
        ::unlink(other.c_str());
        EXPECT_EQ(dir.Read("copy.dat"), "56789|01234");
    }

    FileSource source(dir / "list.dat");
    try {
        ReplaceFileAtomically(dir / "list.dat", {{.bytes = "new"}, run(4, 10)}, source);
        ADD_FAILURE() << "a run past the source's end was written";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("list.dat"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.Read("list.dat"), "A234B789");
    std::vector<std::string> names = dir.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"copy.dat", "list.dat"}));
}

TEST(ReplaceFileAtomically, KeepsTheOldFilesPermissions) {
    TempDir dir;
    dir.Write("a.dat", "old");
    ASSERT_EQ(chmod((dir / "a.dat").c_str(), 0640), 0);
    ReplaceFileAtomically(dir / "a.dat", "new");
    struct stat st {};
    ASSERT_EQ(stat((dir / "a.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFileAtomically, AFailedRenameLeavesTheOldContentsAndNoLitter) {
    // A directory in the file's place makes the final rename fail after the new
    // contents were written and flushed.
    TempDir dir;
    std::filesystem::create_directory(dir / "sysop.cfg");
    dir.Write("sysop.cfg/keep", "x");
    try {
        ReplaceFileAtomically(dir / "sysop.cfg", "new contents");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::PathFileAccessError);
        EXPECT_NE(std::string(e.what()).find("sysop.cfg"), std::string::npos);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"sysop.cfg"});
    EXPECT_EQ(dir.Read("sysop.cfg/keep"), "x");
}

TEST(ReplaceFileAtomically, ReplacesTheFileALinkNamesAndKeepsTheLink) {
    TempDir dir;
    std::filesystem::create_directory(dir / "bbs");
    dir.Write("bbs/stats.dat", "old");
    std::filesystem::create_symlink("bbs/stats.dat", dir / "stats.dat");
    ReplaceFileAtomically(dir / "stats.dat", "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "stats.dat"));
    EXPECT_EQ(dir.Read("bbs/stats.dat"), "new");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bbs", "stats.dat"}));
}

TEST(ReplaceFileAtomically, KeepsOwnerAndGroupWhereAllowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    dir.Write("sysop.cfg", "old");
    ASSERT_EQ(chown((dir / "sysop.cfg").c_str(), 1234, 5678), 0);
    ReplaceFileAtomically(dir / "sysop.cfg", "new");
    struct stat st {};
    ASSERT_EQ(stat((dir / "sysop.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
}

TEST(RemoveLeftoverTemporaries, RemovesOnlyTheRewritesOwnTemporaryNames) {
    TempDir dir;
    for (const char* name :
         {"stats.dat", ".stats.dat.a1B2c3", ".stats.dat.zzzzzz", ".stats.dat.abc",
          ".stats.dat.a1B2c3d", ".sysop.cfg.a1B2c3", "x.stats.dat.a1B2c3"}) {
        dir.Write(name, "x");
    }
    EXPECT_EQ(RemoveLeftoverTemporaries(dir / "stats.dat"), 2);
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{".stats.dat.a1B2c3d", ".stats.dat.abc", ".sysop.cfg.a1B2c3",
                                        "stats.dat", "x.stats.dat.a1B2c3"}));
}

// Several files at once, one of them a link into another directory: each file's own
// temporaries go, beside the file or beside its link's target, and nothing else.
TEST(RemoveLeftoverTemporaries, SeveralFilesInOneAndAnotherDirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir / "bbs");
    for (const char* name : {"stats.dat", ".stats.dat.a1B2c3", "sysop.cfg", ".sysop.cfg.Q9w8E7",
                             ".qd.log.abcdef", ".qd.log.abc", ".other.dat.a1B2c3", "bbs/qd.log",
                             "bbs/.qd.log.zzzzzz", "bbs/.stats.dat.a1B2c3"}) {
        dir.Write(name, "x");
    }
    std::filesystem::create_symlink("bbs/qd.log", dir / "qd.log");
    EXPECT_EQ(RemoveLeftoverTemporaries(std::vector<std::filesystem::path>{
                  dir / "stats.dat", dir / "sysop.cfg", dir / "qd.log"}),
              3);
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{".other.dat.a1B2c3", ".qd.log.abc", ".qd.log.abcdef", "bbs",
                                        "qd.log", "stats.dat", "sysop.cfg"}));
    EXPECT_EQ(TempDir::NamesIn(dir / "bbs"),
              (std::vector<std::string>{".stats.dat.a1B2c3", "qd.log"}));
}

// A name of a temporary is removed only where it is a regular file or a link to one
// (the link goes, not its target); a directory or a link to one of that name stays.
TEST(RemoveLeftoverTemporaries, OnlyRegularFilesAndLinksToThem) {
    TempDir dir;
    dir.Write("stats.dat", "x");
    dir.Write("target", "kept");
    std::filesystem::create_directory(dir / ".stats.dat.dir123");
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_symlink("target", dir / ".stats.dat.lnk123");
    std::filesystem::create_symlink("elsewhere", dir / ".stats.dat.lnkdir");
    std::filesystem::create_symlink("nowhere", dir / ".stats.dat.dangle");
    dir.Write(".stats.dat.reg123", "x");
    EXPECT_EQ(RemoveLeftoverTemporaries(dir / "stats.dat"), 2);
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{".stats.dat.dangle", ".stats.dat.dir123",
                                        ".stats.dat.lnkdir", "elsewhere", "stats.dat", "target"}));
    EXPECT_EQ(ReadWholeFile(dir / "target"), "kept");
}

// A record read from anywhere in a file, or past its end: the bytes there, up to the size
// asked for, however much larger than the file that is.
TEST(ReadBytesAt, ReadsWhatTheFileHoldsFromTheOffset) {
    TempDir dir;
    dir.Write("record.dat", "0123456789");
    const struct {
        uint64_t offset;
        size_t size;
        std::string expected;
    } cases[] = {{0, 4, "0123"},
                 {8, 4, "89"},
                 {10, 4, ""},
                 {20, 4, ""},
                 {0, 10, "0123456789"},
                 {0, 11, "0123456789"},
                 {0, 65537, "0123456789"},
                 {3, 7, "3456789"},
                 {9, 1, "9"},
                 {0, 0, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReadBytesAt(dir / "record.dat", c.offset, c.size), c.expected)
            << "offset " << c.offset << ", size " << c.size;
    }
}

// The file's identity as the owner of a file sees it: inode, owner, group, mode, links.
struct FileIdentity {
    ino_t inode;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    nlink_t links;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return {st.st_ino, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), st.st_nlink};
}

TEST(WriteFileInPlace, KeepsTheSameFileBehindLinksWithItsOwnerModeAndLinks) {
    TempDir dir;
    std::filesystem::create_directory(dir / "node1");
    dir.Write("node1/DOOR.SYS", "a long old drop file\r\n");
    ASSERT_EQ(chmod((dir / "node1/DOOR.SYS").c_str(), 0604), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir / "node1/DOOR.SYS").c_str(), 1234, 5678), 0);
    }
    std::filesystem::create_hard_link(dir / "node1/DOOR.SYS", dir / "hard.sys");
    std::filesystem::create_symlink("node1/DOOR.SYS", dir / "door.sys");
    const FileIdentity before = IdentityOf(dir / "node1/DOOR.SYS");

    WriteFileInPlace(dir / "door.sys", "short\r\n");

    EXPECT_TRUE(std::filesystem::is_symlink(dir / "door.sys"));
    EXPECT_EQ(dir.Read("node1/DOOR.SYS"), "short\r\n");
    EXPECT_EQ(dir.Read("hard.sys"), "short\r\n");
    EXPECT_EQ(IdentityOf(dir / "node1/DOOR.SYS"), before);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"door.sys", "hard.sys", "node1"}));
}

TEST(WriteFileInPlace, AMissingFileFailsOrIsCreatedAsAsked) {
    TempDir dir;
    try {
        WriteFileInPlace(dir / "DOOR.SYS", "x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
    EXPECT_FALSE(dir.Exists("DOOR.SYS"));
    WriteFileInPlace(dir / "winners.ans", "bulletin", WhenMissing::Create);
    EXPECT_EQ(dir.Read("winners.ans"), "bulletin");
}

TEST(FilesOnSomethingElseThanAFile, AreRefusedAtOnceWithoutWaiting) {
    // A FIFO would block a plain open for ever; a directory or a device is no file's
    // contents. The record reads and writes of the binary drop files are refused too.
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"fifo", "folder", "/dev/null"}) {
        SCOPED_TRACE(name);
        for (int op = 0; op < 7; ++op) {
            try {
                if (op == 0) ReadWholeFile(dir / name);
                if (op == 1) WriteFileInPlace(dir / name, "x");
                if (op == 2) ReadBytesAt(dir / name, 0, 128);
                if (op == 3) OverwriteInPlace(dir / name, 0, "x");
                // The logs (qd.log, LINTIX.ERR) and the lock.
                if (op == 4) AppendFile(dir / name).Write("x");
                if (op == 5) (void)FileLock::TryLock(dir / name);
                if (op == 6) FileLock lock(dir / name);
                ADD_FAILURE() << "no error for op " << op;
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::PathFileAccessError);
                EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos)
                    << e.what();
            }
        }
    }
}

// Runs f in a child process as an ordinary user (nobody) and returns its exit status.
template <typename F>
int AsAnotherUser(F f) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(f());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(WriteFileInPlace, NeedsOnlyPermissionToWriteTheFile) {
    // The BBS owns the node directory; the door may write its drop file but not add
    // files beside it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    dir.Write("DOOR.SYS", "old");
    dir.Write("LOCKED.SYS", "old");
    ASSERT_EQ(chmod((dir / "DOOR.SYS").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "LOCKED.SYS").c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const auto tryWrite = [&](const char* name) {
        return AsAnotherUser([&] {
            try {
                WriteFileInPlace(dir / name, "new");
                return 0;
            } catch (const Error& e) {
                return static_cast<int>(e.code());
            }
        });
    };
    EXPECT_EQ(tryWrite("DOOR.SYS"), 0);
    EXPECT_EQ(dir.Read("DOOR.SYS"), "new");
    EXPECT_EQ(tryWrite("LOCKED.SYS"), static_cast<int>(ErrorCode::PermissionDenied));
    EXPECT_EQ(dir.Read("LOCKED.SYS"), "old");
}

TEST(FileLock, ALockFileAnotherUserMadeStillLocks) {
    // The first node ran as root and made qd.lck with the usual mode; this node runs as
    // another user, who may read it but not write it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    dir.Write("qd.lck", "");
    ASSERT_EQ(chmod((dir / "qd.lck").c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const int status = AsAnotherUser([&] {
        try {
            FileLock lock(dir / "qd.lck");
            return 0;
        } catch (const Error& e) {
            return static_cast<int>(e.code());
        }
    });
    EXPECT_EQ(status, 0);
}

TEST(FilesOnSomethingElseThanAFile, AFifoWithAReaderIsRefusedByTheLogAndTheLock) {
    // Another user holds the FIFO open for reading, so an open for writing would succeed
    // and the door would write its log into that user's pipe, or lock it.
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "qd.log").c_str(), 0600), 0);
    const int reader = ::open((dir / "qd.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (int op = 0; op < 2; ++op) {
        try {
            if (op == 0) AppendFile(dir / "qd.log").Write("x");
            if (op == 1) (void)FileLock::TryLock(dir / "qd.log");
            ADD_FAILURE() << "no error for op " << op;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::PathFileAccessError) << e.what();
        }
    }
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing reached the pipe
    ::close(reader);
}

// The umask of the process while the object lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(NewFiles, AreNeverWritableByOthersWhateverTheUmask) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        mode_t under000;  // its mode under umask 000
        mode_t under022;  // and under umask 022
    };
    const Case cases[] = {
        {"a game file", [](const auto& p) { ReplaceFileAtomically(p, "x"); }, 0660, 0640},
        {"a log", [](const auto& p) { AppendFile(p).Write("x"); }, 0660, 0640},
        {"the lock", [](const auto& p) { FileLock lock(p); }, 0660, 0640},
        // A bulletin is for the BBS to read, whoever it runs as.
        {"a bulletin", [](const auto& p) { WriteFileInPlace(p, "x", WhenMissing::Create); }, 0664,
         0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
            TempDir dir;
            {
                ScopedUmask umask(mask);
                c.make(dir / "file");
            }
            EXPECT_EQ(ModeOf(dir / "file"), mask == 0 ? c.under000 : c.under022) << mask;
        }
    }
}

TEST(ReplaceFileAtomically, OwnerAndGroupOnlyTakesEveryBitForOthersAway) {
    struct Case {
        mode_t before;
        mode_t keepOld;  // after a save that keeps the mode
        mode_t secret;   // after a save of a file that holds a secret
    };
    const Case cases[] = {
        {0644, 0644, 0640},
        {0666, 0666, 0660},
        {0600, 0600, 0600},
        {0775, 0775, 0660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        TempDir dir;
        for (const char* name : {"keep", "secret"}) {
            dir.Write(name, "old");
            ASSERT_EQ(chmod((dir / name).c_str(), c.before), 0);
        }
        ScopedUmask umask(0);
        ReplaceFileAtomically(dir / "keep", "new");
        ReplaceFileAtomically(dir / "secret", "new", ModeRule::OwnerAndGroupOnly);
        EXPECT_EQ(ModeOf(dir / "keep"), c.keepOld);
        EXPECT_EQ(ModeOf(dir / "secret"), c.secret);
        EXPECT_EQ(dir.Read("secret"), "new");
    }
    // A new file holding a secret, under a umask that would let anyone read it.
    TempDir dir;
    ScopedUmask umask(0);
    ReplaceFileAtomically(dir / "sysop.cfg", "new", ModeRule::OwnerAndGroupOnly);
    EXPECT_EQ(ModeOf(dir / "sysop.cfg"), 0660);
}

// Where the door writes through symbolic links, as the owners of the links and of their
// directories decide. The door runs as root here; "another user" is nobody (65534), who
// made the link or owns the directory (set with lchown and chown, as the other user's own
// ln -s and mkdir would have made them).
TEST(SymbolicLinks, AreFollowedForWritesOnlyWhereNoOtherUserCanHavePlantedThem) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    struct Case {
        const char* what;
        mode_t dirMode;   // the mode of the directory the link is in
        uid_t dirOwner;   // its owner
        uid_t linkOwner;  // the link's owner
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a directory anyone may write", 01777, 0, 65534, false},
        {"another user's link in a directory its group may write", 0770, 0, 65534, false},
        {"another user's link in that user's own directory", 0755, 65534, 65534, false},
        {"the door's own link in a directory anyone may write", 01777, 0, 0, true},
        {"another user's link in a directory only the door's user may write", 0755, 0, 65534, true},
    };
    // Each way the door writes a file of its own or someone else's through a path.
    struct Writer {
        const char* what;
        std::function<void(const std::filesystem::path&)> write;
    };
    const Writer writers[] = {
        {"in place", [](const auto& p) { WriteFileInPlace(p, "written", WhenMissing::Create); }},
        {"a record in place", [](const auto& p) { OverwriteInPlace(p, 0, "written"); }},
        {"appended", [](const auto& p) { AppendFile(p).Write("written"); }},
        {"replaced", [](const auto& p) { ReplaceFileAtomically(p, "written"); }},
        {"locked", [](const auto& p) { FileLock lock(p); }},
    };
    for (const Case& c : cases) {
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(c.what) + ", " + w.what);
            TempDir dir;
            dir.Write("qdusers.dat", "the visitors");
            std::filesystem::create_directory(dir / "bull");
            ASSERT_EQ(chown((dir / "bull").c_str(), c.dirOwner, 0), 0);
            ASSERT_EQ(chmod((dir / "bull").c_str(), c.dirMode), 0);
            std::filesystem::create_symlink(dir / "qdusers.dat", dir / "bull" / "qdwinner.asc");
            ASSERT_EQ(lchown((dir / "bull" / "qdwinner.asc").c_str(), c.linkOwner, 0), 0);
            try {
                w.write(dir / "bull" / "qdwinner.asc");
                EXPECT_TRUE(c.followed) << "the link was followed";
            } catch (const Error& e) {
                EXPECT_FALSE(c.followed) << e.what();
                EXPECT_EQ(e.code(), ErrorCode::PermissionDenied);
                EXPECT_NE(std::string(e.what()).find("was made by another user (uid 65534)"),
                          std::string::npos)
                    << e.what();
                EXPECT_EQ(dir.Read("qdusers.dat"), "the visitors");
            }
            EXPECT_TRUE(std::filesystem::is_symlink(dir / "bull" / "qdwinner.asc"));
        }
    }
}

TEST(SymbolicLinks, ALinkedDirectoryOnTheWayIsJudgedAsAnyLink) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    // The sysop named bbs/bull/qdwinner.asc; another user who may write bbs/ put a link
    // to the game directory in place of bull/, and the name of a game file as the
    // bulletin's: the write must not reach it.
    TempDir dir;
    std::filesystem::create_directory(dir / "game");
    dir.Write("game/qdwinner.asc", "the game's own");
    std::filesystem::create_directory(dir / "bbs");
    ASSERT_EQ(chmod((dir / "bbs").c_str(), 0777), 0);
    std::filesystem::create_directory_symlink(dir / "game", dir / "bbs" / "bull");
    ASSERT_EQ(lchown((dir / "bbs" / "bull").c_str(), 65534, 65534), 0);
    try {
        WriteFileInPlace(dir / "bbs" / "bull" / "qdwinner.asc", "bulletin", WhenMissing::Create);
        ADD_FAILURE() << "the link was followed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "bbs" / "bull").string()), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(dir.Read("game/qdwinner.asc"), "the game's own");
    // The same link made by the door's own user is followed, through a relative link too.
    ASSERT_EQ(lchown((dir / "bbs" / "bull").c_str(), 0, 0), 0);
    std::filesystem::create_symlink("bull/qdwinner.asc", dir / "bbs" / "relative.asc");
    WriteFileInPlace(dir / "bbs" / "relative.asc", "bulletin", WhenMissing::Create);
    EXPECT_EQ(dir.Read("game/qdwinner.asc"), "bulletin");
}

// The game's own files are replaced, and their leftovers removed, through the directory
// reached as writes in place reach it: another user's link in place of a directory on the
// way is judged as any link, so nothing beyond it is replaced, created or removed.
TEST(SymbolicLinks, ALinkedDirectoryOnTheWayIsJudgedForReplacementsAndCleanUpsToo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    TempDir dir;
    std::filesystem::create_directory(dir / "game");
    dir.Write("game/stats.dat", "the game's own");
    dir.Write("game/.stats.dat.a1B2c3", "a killed save's");
    std::filesystem::create_directory(dir / "bbs");
    ASSERT_EQ(chmod((dir / "bbs").c_str(), 0777), 0);
    std::filesystem::create_directory_symlink(dir / "game", dir / "bbs" / "bull");
    ASSERT_EQ(lchown((dir / "bbs" / "bull").c_str(), 65534, 65534), 0);
    const std::filesystem::path through = dir / "bbs" / "bull" / "stats.dat";
    try {
        ReplaceFileAtomically(through, "replaced");
        ADD_FAILURE() << "the link was followed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::PermissionDenied);
        EXPECT_NE(std::string(e.what()).find("was made by another user (uid 65534)"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(RemoveLeftoverTemporaries(through), 0);
    EXPECT_THROW(AppendFile(dir / "bbs" / "bull" / "new.log").Write("line\n"), Error);
    EXPECT_EQ(TempDir::NamesIn(dir / "game"),
              (std::vector<std::string>{".stats.dat.a1B2c3", "stats.dat"}));
    EXPECT_EQ(dir.Read("game/stats.dat"), "the game's own");

    // The same link made by the door's own user is followed by all three.
    ASSERT_EQ(lchown((dir / "bbs" / "bull").c_str(), 0, 0), 0);
    EXPECT_EQ(RemoveLeftoverTemporaries(through), 1);
    ReplaceFileAtomically(through, "replaced");
    AppendFile(dir / "bbs" / "bull" / "new.log").Write("line\n");
    EXPECT_EQ(dir.Read("game/stats.dat"), "replaced");
    EXPECT_EQ(dir.Read("game/new.log"), "line\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "bbs" / "bull"));
}

TEST(ReplaceFileAtomically, AMissingDirectoryIsPathNotFound) {
    TempDir dir;
    try {
        ReplaceFileAtomically(dir / "no-such-dir" / "a.dat", "x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

// Kills a process that rewrites the game's files over and over, at random moments, and
// checks that every file is always one whole version or the other.
TEST(ReplaceFileAtomically, AKillAtAnyMomentLeavesWholeOldOrWholeNewFiles) {
    VaultConfig small;
    small.resetDate = "01-01-2026";
    small.prizeLines[0] = "small";
    VaultConfig large = small;
    for (std::string& line : large.prizeLines) line = std::string(45, 'L');
    large.colorBulletinPath = std::string(200000, 'p');  // a file of some size: a slow write
    const VisitorList fewVisitors = PlaceholderVisitorList("01-01-2026");
    VisitorList manyVisitors;
    for (int i = 0; i < 200; ++i)
        manyVisitors.entries.push_back({"Caller " + std::to_string(i), "01-01-2026", i});
    const std::string fewText = FormatVisitorList(fewVisitors);
    const std::string manyText = FormatVisitorList(manyVisitors);

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicros(0, 3000);
    TempDir dir;
    WriteVaultConfig(dir.path(), small, RealFileSystem::Instance());
    WriteVisitorList(dir.path(), fewVisitors, RealFileSystem::Instance());
    WriteVaultStats(dir.path(), {1, 1, 1}, RealFileSystem::Instance());

    for (int round = 0; round < 150; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (int i = 0;; ++i) {
                    WriteVaultConfig(dir.path(), i % 2 ? small : large, RealFileSystem::Instance());
                    WriteVisitorList(dir.path(), i % 2 ? fewVisitors : manyVisitors,
                                     RealFileSystem::Instance());
                    WriteVaultStats(dir.path(),
                                    i % 2 ? VaultStats{1, 1, 1} : VaultStats{22, 22, 22},
                                    RealFileSystem::Instance());
                }
            } catch (...) {
            }
            _exit(1);  // never return into the test runner's copy
        }
        usleep(static_cast<useconds_t>(delayMicros(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        const VaultConfig config = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        EXPECT_TRUE(config == small || config == large) << "torn sysop.cfg in round " << round;
        const std::string visitors = dir.Read("qdusers.dat");
        EXPECT_TRUE(visitors == fewText || visitors == manyText) << "torn qdusers.dat";
        const std::string stats = dir.Read("stats.dat");
        EXPECT_TRUE(stats == "1\r\n1\r\n1\r\n" || stats == "22\r\n22\r\n22\r\n")
            << "torn stats.dat";
    }
}

TEST(FaultyFileSystem, FailsOnlyTheNthCallOfItsKindOnItsFile) {
    test::TempDir dir;
    FaultyFileSystem files{RealFileSystem::Instance()};
    Fault fault;
    fault.op = FileOp::Replace;
    fault.fileName = "a";
    fault.occurrence = 2;
    fault.err = ENOSPC;
    files.Inject(fault);
    files.ReplaceAtomically(dir / "a", "1");
    files.ReplaceAtomically(dir / "b", "1");
    files.WriteInPlace(dir / "a", "2", WhenMissing::Fail);
    try {
        files.ReplaceAtomically(dir / "a", "3");
        FAIL() << "no throw";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::DiskFull);
    }
    EXPECT_EQ(dir.Read("a"), "2");
    files.ReplaceAtomically(dir / "a", "4");
    EXPECT_EQ(dir.Read("a"), "4");
}

}  // namespace
}  // namespace quandrix
