/*
 * Checks the names store from its text format up to its behaviour on disk. The format tests work
 * on bytes and lists in memory, while the fixture's tests run a NameStore over a temporary
 * directory and read it back through Loaded. Two of them fork children that write to the same
 * store, first all at once and then one at a time under SIGKILL, and the parent judges what is
 * left in the file. The last test covers the values that stand in for passwords and web secrets.
 */
#include "name_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "fakes.h"

namespace quandrix::node {
namespace {

using test::TempDir;

class NameStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init gives 1 when the library is already initialised, so only a negative result
        // is a failure.
        ASSERT_GE(sodium_init(), 0);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { ::close(fd); }

    std::vector<Binding> Loaded() {
        std::vector<Binding> bindings;
        std::string error;
        EXPECT_TRUE(store.Load(&bindings, &error)) << error;
        return bindings;
    }

    // The order of these members matters: fd is opened on dir's path and store is built from fd,
    // and members are initialised in the order they are declared.
    TempDir dir;
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    NameStore store{fd, "SERVICE"};
};

TEST(NameStoreFormat, ReadsWhatItWritesAndRefusesDamagedLines) {
    const std::vector<Binding> bindings = {{"password", "$argon2id$v=19$x", "Jane Doe"},
                                           {"ssh", "ssh-ed25519 AAAAC3", "Joe"},
                                           {"web", "00ff", "Jane Doe"}};
    std::string why;
    EXPECT_EQ(ParseNames(FormatNames(bindings), &why), bindings) << why;
    // Empty input is a valid store without bindings, not damage.
    EXPECT_EQ(ParseNames("", &why), std::vector<Binding>{});

    struct Case {
        std::string bytes;
        const char* why;
    };
    // A good line is kind, tab, key, tab, name and a line end. The cases break this in turn: no
    // line end, a missing field, an unknown kind, an empty key, a control byte in the name, and a
    // name with a leading blank. Lines are counted from 1, and one bad line refuses the whole
    // text.
    const Case damaged[] = {
        {"ssh\tkey\tJoe", "line 1 has no line end"},
        {"ssh\tkey\tJoe\nweb\t00\n", "line 2 is damaged"},
        {"mail\tx\tJoe\n", "line 1 is damaged"},
        {"ssh\t\tJoe\n", "line 1 is damaged"},
        {"ssh\tkey\tJoe\x1b[2J\n", "line 1 is damaged"},
        {"ssh\tkey\t Joe\n", "line 1 is damaged"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.bytes);
        EXPECT_FALSE(ParseNames(c.bytes, &why).has_value());
        EXPECT_EQ(why, c.why);
    }
}

TEST(NameStoreFormat, FindsANameWhateverItsCase) {
    const std::vector<Binding> bindings = {
        {"ssh", "k1", "Jane Doe"}, {"password", "h", "jane doe"}, {"web", "w1", "JANE DOE"}};
    // Kind and key must both match, so "w1" is found under web but not under ssh. The answer is
    // the spelling of the name's first binding, "Jane Doe", although the matching entry says "JANE
    // DOE".
    EXPECT_EQ(NameOf(bindings, "web", "w1"), "Jane Doe");
    EXPECT_EQ(NameOf(bindings, "ssh", "w1"), std::nullopt);
    EXPECT_EQ(StoredName(bindings, "jAnE dOe"), "Jane Doe");
    EXPECT_EQ(PasswordOf(bindings, "Jane Doe"), "h");
    EXPECT_EQ(PasswordOf({{"ssh", "k1", "Joe"}}, "Joe"), std::nullopt);
}

TEST_F(NameStoreTest, ANewNameIsTakenOnceAndTheFileIsTheServiceUsersAlone) {
    EXPECT_TRUE(Loaded().empty());
    std::string error;
    ::umask(0);  // whatever the umask, the store is 0600
    // The flag says that the name must be new. With true a name already held in any case gives
    // kTaken; with false the binding is added beside the others.
    EXPECT_EQ(store.Add({"ssh", "k1", "Jane Doe"}, true, &error), NameStore::Added::kAdded);
    ::umask(022);
    EXPECT_EQ(store.Add({"web", "w1", "jane doe"}, true, &error), NameStore::Added::kTaken);
    // Proven (by its password) a name takes more bindings, under its stored spelling.
    EXPECT_EQ(store.Add({"web", "w1", "jane doe"}, false, &error), NameStore::Added::kAdded);
    EXPECT_EQ(Loaded(),
              (std::vector<Binding>{{"ssh", "k1", "Jane Doe"}, {"web", "w1", "Jane Doe"}}));
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "names").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(dir.Exists("names.new"));
}

TEST_F(NameStoreTest, RefusesAStoreThatIsNotARegularFileOrDamaged) {
    // The link leads to an existing regular file, so the refusal shows that the store does not
    // follow a link in its place.
    ASSERT_EQ(::symlink("/etc/passwd", (dir / "names").c_str()), 0);
    std::vector<Binding> bindings;
    std::string error;
    EXPECT_FALSE(store.Load(&bindings, &error));
    EXPECT_NE(error.find("refuses the names store SERVICE/names"), std::string::npos) << error;
    ::unlink((dir / "names").c_str());

    dir.Write("names", "ssh\tk1\tJane\nweb\n");
    EXPECT_FALSE(store.Load(&bindings, &error));
    EXPECT_NE(error.find("is damaged (line 2 is damaged)"), std::string::npos) << error;
    // A damaged store is never rewritten (that would drop its other bindings).
    EXPECT_EQ(store.Add({"ssh", "k2", "Joe"}, true, &error), NameStore::Added::kFailed);
    EXPECT_EQ(dir.Read("names"), "ssh\tk1\tJane\nweb\n");
}

TEST_F(NameStoreTest, CallersAddingAtOnceLoseNoBinding) {
    constexpr int kCallers = 8, kEach = 20;
    std::vector<pid_t> children;
    for (int c = 0; c < kCallers; ++c) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, which skips destructors and the test runner's own
        // cleanup. Its exit status carries the result, as a failed expectation recorded in the
        // child would not reach the parent.
        if (child == 0) {
            std::string error;
            for (int i = 0; i < kEach; ++i) {
                // Names run from "P0x0" to "P7x19", so no two adds compete for one name and
                // anything but kAdded is a failure.
                const std::string name = "P" + std::to_string(c) + "x" + std::to_string(i);
                if (store.Add({"ssh", name, name}, true, &error) != NameStore::Added::kAdded) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 8 callers with 20 names each must leave 160 bindings; a rewrite based on an outdated read
    // would leave fewer.
    EXPECT_EQ(Loaded().size(), static_cast<size_t>(kCallers * kEach));
}

// A node program killed at any moment while it binds names leaves the store whole: the
// bindings made so far, in order, each one complete, none lost.
TEST_F(NameStoreTest, SurvivesAKillAtAnyMoment) {
    std::mt19937 random(2112);
    std::uniform_int_distribution<int> delayMicros(0, 4000);
    size_t before = 0;
    for (int round = 0; round < 120; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            // Numbering goes on from what the last round left, and the loop has no end: only the
            // kill stops it. With 5 bindings stored, this child starts at "Player 5".
            for (size_t i = before;; ++i) {
                const std::string name = "Player " + std::to_string(i);
                store.Add({"web", std::string(200, 'a') + std::to_string(i), name}, true, &error);
            }
        }
        ::usleep(static_cast<useconds_t>(delayMicros(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Read only after waitpid, when the child is certainly gone and can no longer change the
        // file. The count may equal before, since a kill can land ahead of the first finished add.
        const auto bindings = Loaded();
        ASSERT_GE(bindings.size(), before) << "bindings lost in round " << round;
        for (size_t i = 0; i < bindings.size(); ++i) {
            ASSERT_EQ(bindings[i].name, "Player " + std::to_string(i)) << "round " << round;
        }
        before = bindings.size();
    }
    EXPECT_GT(before, 0u) << "no write finished: the kills tested nothing";
}

TEST(Secrets, PasswordsAndWebSecretsAreNeverStoredInClear) {
    ASSERT_GE(sodium_init(), 0);
    const std::string hash = HashPassword("open sesame");
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("open sesame"), std::string::npos);
    EXPECT_TRUE(PasswordMatches(hash, "open sesame"));
    EXPECT_FALSE(PasswordMatches(hash, "open sesamE"));
    // The same password hashes differently each time, so a stored hash is checked with
    // PasswordMatches and not by comparing hashes. WebSecretKey gives the same 64 characters for
    // the same secret, which lets a binding be found by its key.
    EXPECT_NE(HashPassword("open sesame"), hash);  // salted
    const std::string key = WebSecretKey("secret-of-the-page");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key, WebSecretKey("secret-of-the-page"));
    EXPECT_NE(key, WebSecretKey("secret-of-the-pagE"));
}

}  // namespace
}  // namespace quandrix::node
