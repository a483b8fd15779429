/*
 * Checks how node directories are handed out under a service directory. OpenServiceDirectory makes
 * or verifies the directory and returns a descriptor, and TakeNode uses it to find a free numbered
 * node and hold its lock. While that lock is open the node belongs to its holder, who may write
 * the drop file into it or empty it. The other tests plant directories and locks with wrong modes,
 * types or owners, and expect an error that says what is wrong and no node taken.
 */
#include "service_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes.h"

namespace quandrix::node {
namespace {

using test::TempDir;

// Stands for a service that has given out no node, so the locks alone decide which nodes are free.
const std::function<bool(int)> kNoneGiven = [](int) { return false; };

// lstat looks at a link itself, not at its target. A path that cannot be examined gives 0, which
// matches none of the modes expected below.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ServiceDirectory, MakesItsDirectoriesAndFilesForTheServiceUserAlone) {
    TempDir dir;
    const std::string service = (dir / "service").string();
    ::umask(0);
    // The umask is 0 while the service directory is made, so the 0700 checked later cannot be owed
    // to the umask.
    std::string error;
    const int fd = OpenServiceDirectory(service, &error);
    ::umask(022);
    ASSERT_GE(fd, 0) << error;
    Node first, second;
    ASSERT_TRUE(TakeNode(fd, service, 2, kNoneGiven, &first, &error)) << error;
    // Node 1 is passed over because first still holds its lock, even though both are in the same
    // process.
    ASSERT_TRUE(TakeNode(fd, service, 2, kNoneGiven, &second, &error)) << error;
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(second.number, 2);
    Node none;
    // Having no free node is not an error: the call succeeds and the number stays 0.
    ASSERT_TRUE(TakeNode(fd, service, 2, kNoneGiven, &none, &error)) << error;
    EXPECT_EQ(none.number, 0) << "a node shared";

    ASSERT_TRUE(WriteDropFile(first, "COM1:\r\n", &error)) << error;
    EXPECT_EQ(ModeOf(service), 0700u);
    EXPECT_EQ(ModeOf(service + "/node1"), 0700u);
    EXPECT_EQ(ModeOf(service + "/node1/lock"), 0600u);
    EXPECT_EQ(ModeOf(service + "/node1/DOOR.SYS"), 0600u);

    // What the last caller left goes, links included (never what they point to); the
    // lock stays, still held.
    std::filesystem::create_directories(service + "/node1/sub/deeper");
    TempDir::WriteFile(service + "/node1/sub/deeper/file", "x");
    TempDir::WriteFile(dir / "outside", "keep");
    std::filesystem::create_symlink(dir / "outside", service + "/node1/link");
    ASSERT_TRUE(EmptyNode(first, &error)) << error;
    EXPECT_EQ(TempDir::NamesIn(service + "/node1"), std::vector<std::string>{"lock"});
    EXPECT_EQ(TempDir::ReadFile(dir / "outside"), "keep");

    // A node is free again once its holder closes the lock (the door ends).
    ::close(second.lock);
    Node again;
    ASSERT_TRUE(TakeNode(fd, service, 2, kNoneGiven, &again, &error)) << error;
    EXPECT_EQ(again.number, 2);
    // A node the service has given out is passed over even when its lock is free (the
    // door may not have started yet).
    ::close(again.lock);
    Node past;
    // Node 1 is locked by first and node 2 is claimed by the predicate, so nothing is left and the
    // number is 0 again.
    ASSERT_TRUE(TakeNode(
        fd, service, 2, [](int n) { return n == 2; }, &past, &error))
        << error;
    EXPECT_EQ(past.number, 0);
    ::close(fd);
}

// What another user could have planted: each is refused in words, and nothing waits.
struct Planted {
    // Names the case in the trace of a failure.
    const char* what;
    // Runs before the service directory is opened, and gets a path that does not exist yet.
    void (*plant)(const std::filesystem::path& service);
    // Needs to be only a part of the error.
    const char* words;
};

// The refusal may come from either call: a bad service directory already fails to open, and a bad
// node directory or lock fails in TakeNode. Eight nodes are allowed, so a bad node1 must stop the
// search rather than be skipped in favour of node2.
void ExpectRefused(const Planted& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto service = dir / "service";
    c.plant(service);
    std::string error;
    const int fd = OpenServiceDirectory(service.string(), &error);
    Node node;
    if (fd >= 0) {
        EXPECT_FALSE(TakeNode(fd, service.string(), 8, kNoneGiven, &node, &error));
        ::close(fd);
    }
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
    EXPECT_EQ(node.number, 0);
}

TEST(ServiceDirectory, RefusesDirectoriesAndLocksThatAreNotItsOwn) {
    const Planted cases[] = {
        {"a service directory others may write",
         [](const std::filesystem::path& s) {
             // The mode is set by a separate chmod because the umask would trim the one given at
             // creation.
             std::filesystem::create_directory(s);
             ::chmod(s.c_str(), 0777);
         },
         "group or others may write to it (mode 0777)"},
        {"a service directory that is a link",
         [](const std::filesystem::path& s) {
             // The target is a real directory, so "not a directory" can be said only of the link
             // itself.
             std::filesystem::create_directory(s.string() + "-real");
             std::filesystem::create_directory_symlink(s.string() + "-real", s);
         },
         "it is not a directory"},
        {"a node directory others may write",
         [](const std::filesystem::path& s) {
             // The service directory gets a proper 0700 so that the check reaches node1, where
             // 0757 lets others write though the group may not.
             std::filesystem::create_directories(s / "node1");
             ::chmod(s.c_str(), 0700);
             ::chmod((s / "node1").c_str(), 0757);
         },
         "mode 0757"},
        {"a FIFO as the lock",
         [](const std::filesystem::path& s) {
             std::filesystem::create_directories(s / "node1");
             ::chmod(s.c_str(), 0700);
             ::chmod((s / "node1").c_str(), 0700);
             // Opening a FIFO can block until the other end is opened, so a lock of this kind
             // could hang the caller instead of failing.
             ASSERT_EQ(::mkfifo((s / "node1" / "lock").c_str(), 0666), 0);
         },
         "lock: it is not a regular file"},
        {"a link as the lock",
         [](const std::filesystem::path& s) {
             std::filesystem::create_directories(s / "node1");
             ::chmod(s.c_str(), 0700);
             ::chmod((s / "node1").c_str(), 0700);
             // The target is a regular file, so following the link would pass the check for one;
             // the refusal shows that the link itself was judged.
             std::filesystem::create_symlink("/etc/passwd", s / "node1" / "lock");
         },
         "lock: it is not a regular file"},
    };
    for (const auto& c : cases) ExpectRefused(c);
}

TEST(ServiceDirectory, RefusesDirectoriesOfAnotherUser) {
    // Only root may give a directory to another user, and the planted owner, 65534, must differ
    // from the user running the test.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directories to another user";
    const Planted cases[] = {
        {"a service directory of another user",
         [](const std::filesystem::path& s) {
             std::filesystem::create_directory(s);
             ASSERT_EQ(::chown(s.c_str(), 65534, 65534), 0);
         },
         "it belongs to user 65534"},
        {"a node directory of another user",
         [](const std::filesystem::path& s) {
             // The service directory stays with the user running the test, so it is accepted and
             // the refusal comes from the node's owner.
             std::filesystem::create_directories(s / "node1");
             ::chmod(s.c_str(), 0700);
             ASSERT_EQ(::chown((s / "node1").c_str(), 65534, 65534), 0);
         },
         "refuses the node directory"},
    };
    for (const auto& c : cases) ExpectRefused(c);
}

}  // namespace
}  // namespace quandrix::node
