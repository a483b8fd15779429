/*
 * Drives the sign-in dialogue without a network, a real clock or real hashing. SignIn is a state
 * machine: Start opens the call, each typed line goes to Line, and the returned Step says what to
 * print, how to echo and what to do next. When a step asks for a hash or a password check, the
 * test plays the part of the service and answers through Hashed or Checked. All callers of one
 * test share the fixture's names, failure counts, limit on new names and clock, so one call can
 * affect the next.
 */
#include "service/sign_in.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quandrix::service {
namespace {

using namespace std::chrono_literals;
using Kind = SignIn::Step::Kind;

// The names store in memory.
class FakeNames : public NameStore {
public:
    // Searches every key of every record, and kind and value must both match.
    std::optional<std::string> NameOf(const Credential& key) override {
        for (const auto& [k, r] : records) {
            for (const auto& c : r.keys) {
                if (c == key) return r.name;
            }
        }
        return std::nullopt;
    }
    // Records are filed under NameKey, so "jane doe" finds the record of "Jane Doe", which keeps
    // its own spelling.
    std::optional<NameRecord> Find(const std::string& name) override {
        const auto it = records.find(NameKey(name));
        if (it == records.end()) return std::nullopt;
        return it->second;
    }
    // emplace leaves an existing entry alone and reports false, which gives the rule that a taken
    // name is refused.
    bool Add(const NameRecord& record) override {
        return records.emplace(NameKey(record.name), record).second;
    }
    // The name must exist, or at() throws std::out_of_range. The key is only added here, not taken
    // from another name that has it.
    void Bind(const std::string& name, const Credential& key) override {
        records.at(NameKey(name)).keys.push_back(key);
    }
    // This and the next four give fixed answers and change nothing.
    std::vector<NameRecord> List() override { return {}; }
    bool Rename(const std::string&, const std::string&) override { return false; }
    bool Remove(const std::string&) override { return false; }
    bool Unbind(const std::string&) override { return false; }
    bool SetPassword(const std::string&, const std::string&) override { return false; }
    std::map<std::string, NameRecord> records;
};

class SignInTest : public ::testing::Test {
protected:
    // The context points at the fixture's members and its lambdas read them through this, so
    // moving now or filling playing also reaches callers made earlier. The fixture must outlive
    // each SignIn.
    SignIn Caller(Door door, const std::string& address = "10.0.0.1") {
        SignInContext c;
        c.door = door;
        c.address = address;
        c.store = &names;
        c.byName = &byName;
        c.byAddress = &byAddress;
        c.newNames = &newNames;
        c.now = [this] { return now; };
        c.epochSeconds = [] { return int64_t{1700000000}; };
        c.onNode = [this](const std::string& name) { return playing.count(NameKey(name)) != 0; };
        return SignIn(c);
    }

    FakeNames names;
    Backoff byName, byAddress;
    // Three new names an hour, counted across all callers of a test.
    HourlyLimit newNames{3};
    Millis now{100000};
    // Holds NameKey forms, so a test must insert NameKey(name), not the name as spelled.
    std::set<std::string> playing;
};

TEST_F(SignInTest, ANewTelnetPlayerChoosesAPasswordOfEightTypedTwice) {
    SignIn s = Caller(Door::kTelnet);
    auto step = s.Start("");
    EXPECT_EQ(step.say, "Your name: ");
    // Blanks around the name go and a run of them becomes one, giving "Jane Doe".
    step = s.Line("  Jane   Doe ");
    EXPECT_EQ(step.say, "A new player. Choose a password (8 characters or more): ");
    EXPECT_EQ(step.echo, LineEditor::Echo::kStars);
    // Seven characters, one short of the limit; "eight888" below has exactly eight.
    step = s.Line("seven77");
    EXPECT_EQ(step.say,
              "That is too short.\nA new player. Choose a password (8 characters or more): ");
    step = s.Line("eight888");
    EXPECT_EQ(step.say, "The same password again: ");
    // A mismatch goes back to the first password prompt, so the password must then be typed twice
    // again.
    step = s.Line("eight88");
    EXPECT_EQ(
        step.say,
        "The two passwords differ.\nA new player. Choose a password (8 characters or more): ");
    s.Line("eight888");
    step = s.Line("eight888");
    // SignIn does not hash by itself: it hands out the password with kHash and goes on when Hashed
    // brings the result.
    ASSERT_EQ(step.kind, Kind::kHash);
    EXPECT_EQ(step.password, "eight888");
    step = s.Hashed("$argon2id$H");
    ASSERT_EQ(step.kind, Kind::kDone);
    EXPECT_EQ(step.name, "Jane Doe");
    EXPECT_EQ(step.log, std::vector<std::string>{"new name from 10.0.0.1 by telnet: \"Jane Doe\""});
    // The name is stored only now, with the hash, the fixture's fixed time and the caller's
    // address.
    EXPECT_EQ(names.Find("jane doe"),
              (NameRecord{"Jane Doe", "$argon2id$H", {}, 1700000000, "10.0.0.1"}));
}

// Wrong passwords: each is logged with the address first, the next check of that name (or
// from that address, under any name) waits longer, and the third ends the call.
TEST_F(SignInTest, WrongPasswordsAreLoggedSlowedPerNameAndAddressAndEndTheCallAtThree) {
    names.Add({"Jane Doe", "H", {}, 0, ""});
    names.Add({"Joe", "J", {}, 0, ""});
    SignIn s = Caller(Door::kTelnet);
    s.Start("");
    EXPECT_EQ(s.Line("jane doe").say, "Password: ");
    // The clock stands still in this loop, so the waits are 0, 1 and 2 seconds after no, one and
    // two failures, and 4 seconds after the third, as the calls below see.
    const Millis waits[] = {0s, 1s, 2s};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto check = s.Line("guess");
        // The step carries the stored hash and the time to wait before checking; the verdict comes
        // back through Checked.
        ASSERT_EQ(check.kind, Kind::kCheck);
        EXPECT_EQ(check.hash, "H");
        EXPECT_EQ(check.wait, waits[i]);
        auto after = s.Checked(false);
        EXPECT_EQ(after.log,
                  std::vector<std::string>{"wrong password from 10.0.0.1 by telnet: \"Jane Doe\""});
        if (i < 2) {
            EXPECT_EQ(after.say, "Wrong password.\nPassword: ");
        } else {
            EXPECT_EQ(after.kind, Kind::kEnd);
            EXPECT_EQ(after.say, "Three wrong passwords. Goodbye.\n");
            EXPECT_EQ(after.ending, Ending::kRefused);
        }
    }
    // A new call from elsewhere still waits for Jane's name; one from the same address
    // waits under another name too.
    SignIn elsewhere = Caller(Door::kTelnet, "10.0.0.2");
    elsewhere.Start("");
    elsewhere.Line("Jane Doe");
    // This address has no failures, so the 4 seconds come from the name alone.
    EXPECT_EQ(elsewhere.Line("x").wait, 4s);
    SignIn same = Caller(Door::kTelnet);
    same.Start("");
    same.Line("Joe");
    // Joe has no failures, so here they come from the address alone.
    EXPECT_EQ(same.Line("x").wait, 4s);
    // The right password, once waited for, lets her in and forgets the name's failures.
    now += 4s;
    EXPECT_EQ(elsewhere.Checked(true).kind, Kind::kDone);
    EXPECT_EQ(byName.Wait(NameKey("Jane Doe"), now), 0ms);
}

TEST_F(SignInTest, AKeyOrAPageGoesStraightInOnceBoundAndJoinsAPasswordNameByIt) {
    // Ann has a password but no keys, so she can prove herself from a new door and have its key
    // bound.
    names.Add({"Ann Lee", "A", {}, 0, ""});
    SignIn first = Caller(Door::kSsh);
    EXPECT_EQ(first.Start("ssh-ed25519 KEY").say, "Your name: ");
    EXPECT_EQ(first.Line("ann lee").say, "Password: ");
    EXPECT_EQ(first.Line("A").kind, Kind::kCheck);
    EXPECT_EQ(first.Checked(true).name, "Ann Lee");
    // The key offered to Start was bound by the correct password, which is why the next call with
    // it needs no name.
    EXPECT_EQ(names.NameOf({"ssh", "ssh-ed25519 KEY"}), "Ann Lee");

    auto back = Caller(Door::kSsh).Start("ssh-ed25519 KEY");
    EXPECT_EQ(back.kind, Kind::kDone);
    EXPECT_EQ(back.say, "Welcome back, Ann Lee.\n");

    // The web page: its first line is its secret, never echoed.
    SignIn page = Caller(Door::kWeb);
    // A web call starts with no key; the page sends its secret as the first line, before any name
    // is asked.
    EXPECT_EQ(page.Start("").echo, LineEditor::Echo::kNone);
    EXPECT_EQ(page.Line("0123456789abcdefXYZ_-").say, "Your name: ");
    EXPECT_EQ(page.Line("ANN LEE").say, "Password: ");
    SignIn other = Caller(Door::kWeb);
    other.Start("");
    other.Line("another-secret-of-a-page");
    // A new name from a page needs no password, because the page's secret becomes its key.
    const auto made = other.Line("Bo");
    EXPECT_EQ(made.kind, Kind::kDone);
    EXPECT_EQ(made.log, std::vector<std::string>{"new name from 10.0.0.1 by web: \"Bo\""});
    // A name bound to a page or key alone cannot be proven by anyone else.
    SignIn third = Caller(Door::kWeb);
    third.Start("");
    third.Line("a-third-secret-of-a-page");
    // Bo has no password, so there is nothing this page could be asked for, and the caller must
    // choose another name.
    EXPECT_EQ(third.Line("bo").say, "That name is taken. Please choose another.\nYour name: ");
}

TEST_F(SignInTest, RefusalsEndTheCallInWordsAndSayWhy) {
    names.Add({"Ann Lee", std::nullopt, {{"ssh", "K"}}, 0, ""});
    playing.insert(NameKey("Ann Lee"));
    // The key is known and would lead straight in, but the name is in playing, so the call ends at
    // Start.
    auto twice = Caller(Door::kSsh).Start("K");
    EXPECT_EQ(twice.kind, Kind::kEnd);
    EXPECT_EQ(twice.ending, Ending::kRefused);
    EXPECT_EQ(twice.say,
              "Ann Lee is playing on another node now; a name plays on one node at a time. "
              "Goodbye.\n");
    EXPECT_EQ(twice.log, std::vector<std::string>{
                             "refused from 10.0.0.1 by ssh: \"Ann Lee\" is on a node already"});

    SignIn page = Caller(Door::kWeb);
    page.Start("");
    const auto noSecret = page.Line("short");
    EXPECT_EQ(noSecret.say, "This page did not identify itself; please reload it.\n");
    EXPECT_EQ(noSecret.ending, Ending::kRefused);

    // Three new names from one address in the hour; the fourth waits for the next hour.
    for (int i = 0; i < 4; ++i) {
        // Every round is a new call with a new secret, so only the shared limit links them: rounds
        // 0 to 2 succeed and round 3 is refused.
        SignIn web = Caller(Door::kWeb);
        web.Start("");
        web.Line("secret-number-" + std::to_string(i) + "-of-many");
        const auto step = web.Line("Player " + std::to_string(i));
        EXPECT_EQ(step.kind, i < 3 ? Kind::kDone : Kind::kEnd) << i;
        if (i == 3) {
            EXPECT_EQ(step.log, std::vector<std::string>{
                                    "refused from 10.0.0.1 by web: too many new names this hour"});
        }
    }
    // Moving the shared clock on by an hour frees the limit for the same address.
    now += 1h;
    SignIn later = Caller(Door::kWeb);
    later.Start("");
    later.Line("secret-number-9-of-many");
    EXPECT_EQ(later.Line("Player 9").kind, Kind::kDone);

    // Five refused names end the call.
    SignIn typo = Caller(Door::kTelnet);
    typo.Start("");
    SignIn::Step step;
    // The escape character makes each line an invalid name. Only the fifth step is kept, and it
    // must give both the reason and the goodbye.
    for (int i = 0; i < 5; ++i) step = typo.Line("\x1b[2J");
    EXPECT_EQ(step.kind, Kind::kEnd);
    EXPECT_EQ(step.say, "A name holds only letters, digits, blanks and . , _ -\nGoodbye.\n");
}

}  // namespace
}  // namespace quandrix::service
