/*
 * Runs the SQLite names store through its life in a temporary directory. The old tab-separated
 * names file is parsed on its own first, then taken over by the constructor of a store opened
 * beside it. Later tests share a fixture that gives each one a directory of its own, and they
 * change names, keys and passwords through one store, or open the directory again to see what
 * really reached the disk. Two tests fork, so that several processes write at once or a writer is
 * killed midway. The last one checks the hashing of passwords and web secrets, which needs
 * libsodium initialised first.
 */
#include "service/names.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "fakes.h"
#include "service/sqlite_names.h"

namespace quandrix::service {
namespace {

using test::TempDir;

// The last two fields are left at 0 and empty; the sign-in tests show them holding the time and
// the address of a new name.
NameRecord Named(const std::string& name, std::optional<std::string> password,
                 std::vector<Credential> keys = {}) {
    return {name, std::move(password), std::move(keys), 0, ""};
}

TEST(OldNamesFile, ReadsEveryBindingOfANameIntoOneRecordAndRefusesDamagedLines) {
    std::string why;
    // Three lines make two records: the web key of "jane doe" joins the record begun by "Jane
    // Doe", whose first spelling stays, and Joe, who has no password line, gets nullopt rather
    // than an empty password.
    const auto records = ParseOldNames(
        "password\t$argon2id$v=19$x\tJane Doe\nssh\tssh-ed25519 AAAAC3\tJoe\nweb\t00ff\tjane doe\n",
        &why);
    ASSERT_TRUE(records) << why;
    EXPECT_EQ(*records, (std::vector<NameRecord>{
                            Named("Jane Doe", "$argon2id$v=19$x", {{"web", "00ff"}}),
                            Named("Joe", std::nullopt, {{"ssh", "ssh-ed25519 AAAAC3"}})}));
    struct Case {
        std::string bytes;
        const char* why;
    };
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
        EXPECT_FALSE(ParseOldNames(c.bytes, &why).has_value());
        EXPECT_EQ(why, c.why);
    }
}

class NamesTest : public ::testing::Test {
protected:
    // sodium_init() returns 1 when the library is already initialised, as it is from the second
    // test of one run on, so only a negative result is a failure.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
    TempDir dir;
};

TEST_F(NamesTest, ANewNameIsTakenOnceWhateverItsCaseAndTheStoreIsTheServiceUsersAlone) {
    ::umask(077);  // as the service runs
    SqliteNames store(dir.path().string());
    EXPECT_TRUE(store.Add(Named("Jane Doe", std::nullopt, {{"ssh", "k1"}})));
    // Names are compared without regard to case, so this is the same name; the refused Add must
    // leave the first record alone, which the next lookup shows.
    EXPECT_FALSE(store.Add(Named("jane DOE", "hash")));
    EXPECT_EQ(store.NameOf({"ssh", "k1"}), "Jane Doe");
    // A credential is its kind and its value together: "k1" is bound as ssh, so the same text as
    // web finds nobody.
    EXPECT_EQ(store.NameOf({"web", "k1"}), std::nullopt);
    // Proven, a name takes more keys under its stored spelling; a key bound elsewhere moves.
    store.Bind("jane doe", {"web", "w1"});
    EXPECT_TRUE(store.Add(Named("Joe", "hash", {{"web", "w2"}})));
    store.Bind("Joe", {"web", "w1"});
    EXPECT_EQ(store.NameOf({"web", "w1"}), "Joe");
    // Only the ssh key is left: w1 was bound to Jane and then to Joe, and a key belongs to one
    // name at a time.
    EXPECT_EQ(store.Find("JANE doe")->keys, (std::vector<Credential>{{"ssh", "k1"}}));
    // Binding to a name that does not exist throws, unlike Rename, Remove and SetPassword, which
    // answer false.
    EXPECT_THROW(store.Bind("Nobody", {"ssh", "k9"}), StoreError);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "names.db").c_str(), &st), 0);
    // The mask 0077 keeps the permission bits of group and others; all six must be clear.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(NamesTest, TheOldFileIsConvertedOnceAndADamagedOneIsRefusedUntouched) {
    // The old file must be in place before the store is opened, because the constructor does the
    // conversion.
    dir.Write("names", "password\th1\tAnn Lee\nssh\tssh-ed25519 A\tAnn Lee\nweb\t00ff\tJoe\n");
    {
        SqliteNames store(dir.path().string());
        EXPECT_EQ(store.Find("ann lee"), Named("Ann Lee", "h1", {{"ssh", "ssh-ed25519 A"}}));
        EXPECT_EQ(store.NameOf({"web", "00ff"}), "Joe");
    }
    EXPECT_FALSE(dir.Exists("names"));
    // The converted file keeps its old bytes under a new name, so the old data can still be read
    // after the conversion.
    EXPECT_EQ(dir.Read("names.converted"),
              "password\th1\tAnn Lee\nssh\tssh-ed25519 A\tAnn Lee\nweb\t00ff\tJoe\n");
    // Read once: an old file that turns up again is not merged a second time.
    dir.Write("names", "web\tbeef\tEve\n");
    // The two are Ann Lee and Joe; a count of 3 would mean that Eve had been merged.
    EXPECT_EQ(SqliteNames(dir.path().string()).List().size(), 2u);

    TempDir other;
    other.Write("names", "ssh\tk1\tJane\nweb\n");
    try {
        SqliteNames store(other.path().string());
        // Reached only if the constructor does not throw. The try block takes the place of
        // EXPECT_THROW because the message is checked too.
        ADD_FAILURE() << "a damaged old store was taken";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("is damaged (line 2 is damaged)"), std::string::npos)
            << e.what();
    }
    // The first line was good, yet nothing may be moved or rewritten when a later line is damaged.
    EXPECT_EQ(other.Read("names"), "ssh\tk1\tJane\nweb\n");
}

TEST_F(NamesTest, AStoreThatIsALinkIsRefused) {
    // The link points to a file that does not exist. Opening the database through it could create
    // that file, so its absence afterwards shows that the link was not followed.
    ASSERT_EQ(::symlink((dir / "elsewhere.db").c_str(), (dir / "names.db").c_str()), 0);
    EXPECT_THROW(SqliteNames(dir.path().string()), StoreError);
    EXPECT_FALSE(dir.Exists("elsewhere.db"));
}

TEST_F(NamesTest, TheSysopRenamesRemovesUnbindsAndResetsAPassword) {
    SqliteNames store(dir.path().string());
    ASSERT_TRUE(store.Add(Named("Squatter", std::nullopt, {{"web", "w1"}})));
    ASSERT_TRUE(store.Add(Named("Ann Lee", "h1", {{"ssh", "k1"}, {"web", "w2"}})));
    // The target is compared without regard to case as well, so "ann lee" collides with "Ann Lee".
    EXPECT_FALSE(store.Rename("Squatter", "ann lee"));  // taken
    EXPECT_TRUE(store.Rename("squatter", "Sam Sq"));
    EXPECT_EQ(store.NameOf({"web", "w1"}), "Sam Sq");  // its keys follow it
    EXPECT_TRUE(store.Remove("SAM SQ"));
    EXPECT_EQ(store.NameOf({"web", "w1"}), std::nullopt);
    EXPECT_FALSE(store.Remove("Sam Sq"));
    EXPECT_TRUE(store.Unbind("Ann Lee"));
    // Unbind drops the ssh and the web key together but leaves the password, so the name can still
    // be proven.
    EXPECT_EQ(store.Find("Ann Lee"), Named("Ann Lee", "h1"));
    EXPECT_TRUE(store.SetPassword("ann lee", "h2"));
    EXPECT_EQ(store.Find("Ann Lee")->password, "h2");
    EXPECT_FALSE(store.SetPassword("Nobody", "h3"));
    std::vector<std::string> listed;
    for (const auto& r : store.List()) listed.push_back(r.name);
    EXPECT_EQ(listed, std::vector<std::string>{"Ann Lee"});
}

TEST_F(NamesTest, CallersAddingAtOnceFromSeveralProcessesLoseNoName) {
    // 8 callers with 20 names each must leave 160 records. The store is made and closed before the
    // first fork, since an SQLite connection must not be carried into a child process.
    constexpr int kCallers = 8, kEach = 20;
    { SqliteNames made(dir.path().string()); }
    std::vector<pid_t> children;
    for (int c = 0; c < kCallers; ++c) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child opens its own store and leaves by _exit, so it never runs the parent's
        // cleanup, which would include the fixture's directory. Its status is 1 for a refused
        // name, 2 for a StoreError and 0 when all its names were added.
        if (child == 0) {
            try {
                SqliteNames store(dir.path().string());
                for (int i = 0; i < kEach; ++i) {
                    const std::string name = "P" + std::to_string(c) + "x" + std::to_string(i);
                    if (!store.Add(Named(name, std::nullopt, {{"ssh", name}}))) ::_exit(1);
                }
            } catch (const StoreError&) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(SqliteNames(dir.path().string()).List().size(),
              static_cast<size_t>(kCallers * kEach));
}

// A service killed at any moment while it makes names leaves the store whole: the names
// made so far, each with its key, none lost or half made.
TEST_F(NamesTest, SurvivesAKillAtAnyMoment) {
    // A fixed seed repeats the same delays in each run; where the kill lands in the child's work
    // still depends on scheduling.
    std::mt19937 random(2112);
    std::uniform_int_distribution<int> delayMicros(0, 4000);
    // Both the number of names that must survive and the index of the next new one: with "Player
    // 0" to "Player 6" stored, before is 7 and the next child starts at "Player 7".
    size_t before = 0;
    { SqliteNames made(dir.path().string()); }
    for (int round = 0; round < 60; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SqliteNames store(dir.path().string());
            // The loop has no end of its own; only the SIGKILL from the parent stops it.
            for (size_t i = before;; ++i) {
                const std::string name = "Player " + std::to_string(i);
                store.Add(Named(name, std::nullopt, {{"web", std::string(200, 'a') + name}}));
            }
        }
        ::usleep(static_cast<useconds_t>(delayMicros(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Opened only after waitpid has reaped the child, so the store is read with no writer
        // left, in whatever state the kill put it.
        SqliteNames store(dir.path().string());
        const auto records = store.List();
        // Equal is allowed: with a delay near 0 the child may die before it finishes a single Add.
        ASSERT_GE(records.size(), before) << "names lost in round " << round;
        for (const auto& r : records) {
            // Each key ends in its own name, so a missing key, a shortened one or one attached to
            // the wrong name shows up here.
            ASSERT_EQ(r.keys, (std::vector<Credential>{{"web", std::string(200, 'a') + r.name}}))
                << "round " << round;
        }
        before = records.size();
    }
    EXPECT_GT(before, 0u) << "no write finished: the kills tested nothing";
}

TEST(Secrets, PasswordsAndWebSecretsAreNeverStoredInClear) {
    ASSERT_GE(sodium_init(), 0);
    const std::string hash = HashPassword("open sesame");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("open sesame"), std::string::npos);
    EXPECT_TRUE(PasswordMatches(hash, "open sesame"));
    EXPECT_FALSE(PasswordMatches(hash, "open sesamE"));
    EXPECT_NE(HashPassword("open sesame"), hash);  // salted
    const std::string key = WebSecretKey("secret-of-the-page");
    EXPECT_EQ(key.size(), 64u);
    // Unlike a password hash, the key of a web secret has no random salt: the same secret must
    // give the same key, or a returning page could not be looked up by it.
    EXPECT_EQ(key, WebSecretKey("secret-of-the-page"));
    EXPECT_NE(key, WebSecretKey("secret-of-the-pagE"));
}

}  // namespace
}  // namespace quandrix::service
