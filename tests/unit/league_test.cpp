// The league's rules on their own: FTN addresses and where their flow files lie, signed
// files, the host's first-claim rule, sequence numbers (duplicates, late and early files),
// the figures and the standing; and a board's TOSS over a temporary directory with a fake
// game: only its own files taken from the inbound, forged ones put aside and logged, a
// failed save that loses nothing and applies nothing twice.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "drivers/system_clock.h"
#include "fakes.h"
#include "faulty_file_system.h"
#include "game/data_files.h"
#include "game/league_game.h"
#include "league/address.h"
#include "league/board.h"
#include "league/core.h"
#include "league/message.h"

namespace quandrix::league {
namespace {

using Fate = Effects::Fate;

TEST(FtnAddressTest, ReadsTheFormsBoardsWriteAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<FtnAddress> want;
    };
    // A domain is kept in lower case, and a missing point reads as 0. Zone 0 is refused while net
    // 0 and node 0 are allowed; numbers end at 32767. The whole text must match, so a trailing
    // blank, a dangling dot or @ and a path inside the domain are all refused.
    const Case cases[] = {
        {"21:1/100@fsxnet", FtnAddress{21, 1, 100, 0, "fsxnet"}},
        {"21:1/100.5@FSXNET", FtnAddress{21, 1, 100, 5, "fsxnet"}},
        {"2:5020/999", FtnAddress{2, 5020, 999, 0, ""}},
        {"1:0/0.32767", FtnAddress{1, 0, 0, 32767, ""}},
        {"", std::nullopt},
        {"21:1", std::nullopt},
        {"21:1/", std::nullopt},
        {"0:1/100", std::nullopt},
        {"21:1/100.", std::nullopt},
        {"21:1/100@", std::nullopt},
        {"21:1/32768", std::nullopt},
        {"21:1/100 ", std::nullopt},
        {"21:1/1x0", std::nullopt},
        {"21:1/100@fsx/../net", std::nullopt},
        {"-1:1/100", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFtnAddress(c.text), c.want) << c.text;
    EXPECT_EQ(ParseFtnAddress("21:1/100.5@fsxnet")->Text(), "21:1/100.5@fsxnet");
    // Point 0 is the node itself, so it is not written out again.
    EXPECT_EQ(ParseFtnAddress("21:1/100.0")->Text(), "21:1/100");
}

TEST(FtnAddressTest, FlowFilesAreNamedByNetAndNodeInHexWithPointsAndZonesApart) {
    struct Case {
        const char* to;
        int ownZone;
        const char* zoneSuffix;
        const char* base;
    };
    // The base is net and node as four hex digits each: 5020 is 139c and 999 is 03e7. A point adds
    // a directory named for its node and a file name of eight hex digits. The suffix appears only
    // when the zone is not the board's own, in three hex digits: zone 21 gives .015.
    const Case cases[] = {
        {"21:1/100@fsxnet", 21, "", "00010064"},
        {"21:4095/65@fsxnet", 21, "", "0fff0041"},
        {"21:1/100.5@fsxnet", 21, "", "00010064.pnt/00000005"},
        {"2:5020/999", 21, ".002", "139c03e7"},
        {"21:1/100", 2, ".015", "00010064"},
    };
    for (const Case& c : cases) {
        const FlowPlace place = FlowPlaceFor(*ParseFtnAddress(c.to), c.ownZone);
        EXPECT_EQ(place.zoneSuffix, c.zoneSuffix) << c.to;
        EXPECT_EQ(place.base, c.base) << c.to;
    }
}

// A league of a host and two members, with real keys, as the boards keep it.
struct League {
    // Must stay before the key pairs: members are initialised in the order they are declared, and
    // each pair is made by this signer.
    SodiumSigner signer;
    KeyPair hostKeys = signer.NewKeyPair();
    KeyPair aKeys = signer.NewKeyPair();
    KeyPair bKeys = signer.NewKeyPair();
    LeagueState host, a, b;
    // One counter numbers the files of all three boards, so the numbers of a single sender have
    // gaps. The rules need them only to rise for each sender.
    int64_t seq = 0;

    League() {
        host.name = a.name = b.name = "vault";
        host.host = true;
        host.self = "21:1/100@fsxnet";
        host.publicKey = host.hostKey = hostKeys.publicKey;
        host.hostAddress = host.self;
        // The host knows each member by address and public key; a claim is checked against the key
        // listed here, not against one the file brings along.
        host.members = {{"21:1/101@fsxnet", aKeys.publicKey, 0, "", 0, {}},
                        {"21:1/102@fsxnet", bKeys.publicKey, 0, "", 0, {}}};
        for (LeagueState* m : {&a, &b}) {
            m->hostAddress = host.self;
            m->hostKey = hostKeys.publicKey;
        }
        a.self = "21:1/101@fsxnet";
        b.self = "21:1/102@fsxnet";
    }

    // A signed file as it arrives, from the given board's key.
    Received File(const Message& m, const std::string& secret) {
        // Goes through the written form and back, so that the rules see what a board would read
        // from disk, with the signature over those very bytes.
        auto r = ParseMessage(FormatMessage(m, signer, secret));
        EXPECT_TRUE(r);
        return *r;
    }
    Received FromHost(const Outgoing& o) {
        // An Outgoing has no sequence number yet; it gets one here. The order of the calls to
        // FromHost and FromMember is therefore the order of sending, whatever order the files are
        // received in later.
        return File({"vault", o.kind, host.self, o.to, o.round, ++seq, o.body}, hostKeys.secretKey);
    }
    Received FromMember(const LeagueState& m, const Outgoing& o) {
        // The key is chosen by the object's address, so m must be the League's own a or b. A copy
        // of a would be signed with b's key.
        const std::string& secret = &m == &a ? aKeys.secretKey : bKeys.secretKey;
        return File({"vault", o.kind, m.self, o.to, o.round, ++seq, o.body}, secret);
    }
    // Only the first number of the combination varies, which is enough to tell the terms of two
    // rounds apart. It is not the round's number.
    static RoundTerms Terms(int32_t first) {
        RoundTerms t;
        t.combination = {first, 2, 3, 4};
        t.highNumber = 10;
        // Quotes and commas in a prize line must survive both the message and the saved state.
        t.prizeLines[0] = "A modem, \"quoted\", with commas";
        t.attemptsPerVisit = 3;
        t.visitsPerDay = 5;
        t.date = "12-21-2026";
        return t;
    }
    // The host starts a round and the members take up what it sends them.
    void StartRound(int32_t first) {
        // The qualification is needed: inside the struct the plain name would find this method,
        // not the league's function.
        const Effects e = league::StartRound(host, Terms(first), {});
        for (const Outgoing& o : e.send) {
            // Two members only: what is not addressed to a goes to b.
            LeagueState& m = o.to == a.self ? a : b;
            EXPECT_EQ(Receive(m, FromHost(o), signer, "12-21-2026").fate, Fate::Applied);
        }
    }
};

// Picks the files for one address and keeps their order, so [0] is the first one sent to that
// board.
std::vector<Outgoing> To(const std::vector<Outgoing>& all, const std::string& address) {
    std::vector<Outgoing> out;
    for (const Outgoing& o : all) {
        if (o.to == address) out.push_back(o);
    }
    return out;
}

TEST(LeagueMessageTest, ASignedFileReadsBackAndAnyChangedByteBreaksItsSignature) {
    League l;
    Fields body;
    body.Put("winner", "Jane Doe, Jr.");
    body.Put("line", "with\r\nline ends dropped");
    const Message m{"vault", Kind::Claim, l.a.self, l.host.self, 3, 12, body};
    const std::string bytes = FormatMessage(m, l.signer, l.aKeys.secretKey);
    const auto r = ParseMessage(bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message.kind, Kind::Claim);
    EXPECT_EQ(r->message.round, 3);
    EXPECT_EQ(r->message.seq, 12);
    EXPECT_EQ(r->message.body.Get("winner"), "Jane Doe, Jr.");
    // Line ends inside a value are dropped when it is written, because a line end separates the
    // fields of the file.
    EXPECT_EQ(r->message.body.Get("line"), "withline ends dropped");
    EXPECT_TRUE(l.signer.Verify(r->signedBytes, r->signature, l.aKeys.publicKey));
    EXPECT_FALSE(l.signer.Verify(r->signedBytes, r->signature, l.bKeys.publicKey));
    // Flips the lowest bit at three places: near the start, in the winner's name (J becomes K) and
    // in the first digit of the sequence number.
    for (size_t at : {size_t{20}, bytes.find("Jane"), bytes.find("seq=") + 4}) {
        std::string changed = bytes;
        changed[at] ^= 1;
        const auto t = ParseMessage(changed);
        // A changed byte may already make the file unreadable; if it still parses, the signature
        // must fail.
        EXPECT_TRUE(!t || !l.signer.Verify(t->signedBytes, t->signature, l.aKeys.publicKey)) << at;
    }
    // None of these may parse: an empty file, a header with no fields, format number 2, sequence
    // number 0 and a kind that does not exist.
    for (const char* bad : {"", "QUANDRIX-LEAGUE 1\n", "QUANDRIX-LEAGUE 2\nkind=join\nsig=00\n",
                            "QUANDRIX-LEAGUE 1\nkind=join\nround=0\nseq=0\nsig=00\n",
                            "QUANDRIX-LEAGUE 1\nkind=nope\nround=0\nseq=1\nsig=00\n"}) {
        EXPECT_FALSE(ParseMessage(bad)) << bad;
    }
}

TEST(LeagueRulesTest, FilesNotSignedByTheirSenderOrNotForThisBoardAreRefusedAndNoted) {
    League l;
    l.StartRound(7);
    Fields claim;
    claim.Put("winner", "Mallory");
    struct Case {
        const char* what;
        Message m;
        std::string secret;
        const char* note;
    };
    // Each case breaks one condition, and the word in note shows that it was refused for that
    // reason and not for another.
    const Case cases[] = {
        {"a claim signed with another member's key",
         {"vault", Kind::Claim, l.a.self, l.host.self, 1, 1, claim},
         l.bKeys.secretKey,
         "signature"},
        {"a claim from a board that is not a member",
         {"vault", Kind::Claim, "21:1/199@fsxnet", l.host.self, 1, 1, claim},
         l.aKeys.secretKey,
         "no board of the league"},
        {"another league's claim",
         {"other", Kind::Claim, l.a.self, l.host.self, 1, 1, claim},
         l.aKeys.secretKey,
         "league"},
        {"a claim for another board",
         {"vault", Kind::Claim, l.a.self, l.b.self, 1, 1, claim},
         l.aKeys.secretKey,
         "addressed"},
        {"a round sent by a member",
         {"vault", Kind::Round, l.a.self, l.host.self, 2, 1, {}},
         l.aKeys.secretKey,
         "only the host"},
    };
    for (const Case& c : cases) {
        const Effects e = Receive(l.host, l.File(c.m, c.secret), l.signer, "12-21-2026");
        EXPECT_EQ(e.fate, Fate::Refused) << c.what;
        ASSERT_EQ(e.notes.size(), 1u) << c.what;
        EXPECT_NE(e.notes[0].find(c.note), std::string::npos) << c.what << ": " << e.notes[0];
        EXPECT_FALSE(l.host.winner) << c.what;
    }
    // A round the host did not sign changes nothing on a member.
    Fields terms;
    // Correct terms in a file that names the host as its sender but is signed with the member's
    // own key: only the signature gives it away.
    PutTerms(terms, League::Terms(1));
    // A refused file must not move the last number seen from the host. Were 99 recorded, the
    // host's real files with lower numbers would afterwards count as duplicates.
    const int64_t lastSeq = l.a.hostLastSeq;
    const Effects forged = Receive(
        l.a, l.File({"vault", Kind::Round, l.host.self, l.a.self, 9, 99, terms}, l.aKeys.secretKey),
        l.signer, "12-21-2026");
    EXPECT_EQ(forged.fate, Fate::Refused);
    // The round is still the 1 that StartRound began; the 7 passed to it was only the
    // combination's first number.
    EXPECT_EQ(l.a.round, 1);
    EXPECT_EQ(l.a.hostLastSeq, lastSeq);
}

TEST(LeagueRulesTest, TheFirstClaimToReachTheHostWinsAndEveryMemberHearsOfIt) {
    League l;
    l.StartRound(7);
    // Both members crack before either hears of the other.
    const Effects ca = LocalCrack(l.a, "Ann", "12-21-2026");
    const Effects cb = LocalCrack(l.b, "Bob", "12-21-2026");
    ASSERT_EQ(ca.send.size(), 1u);
    ASSERT_EQ(cb.send.size(), 1u);
    EXPECT_TRUE(LocalCrack(l.a, "Ann again", "12-21-2026").send.empty()) << "one claim a round";
    // Ann's file gets the lower number, yet Bob's is received first. Numbers are compared per
    // sender, so Ann's claim is late but no duplicate, and the order of receipt decides.
    const Received fileA = l.FromMember(l.a, ca.send[0]);
    const Received fileB = l.FromMember(l.b, cb.send[0]);

    const Effects first = Receive(l.host, fileB, l.signer, "12-21-2026");
    ASSERT_TRUE(first.winner);
    EXPECT_EQ(first.winner->Label(), "Bob of 21:1/102@fsxnet");
    EXPECT_EQ(first.send.size(), 2u);  // the result to each member
    const Effects second = Receive(l.host, fileA, l.signer, "12-21-2026");
    EXPECT_FALSE(second.winner);
    ASSERT_EQ(second.notes.size(), 1u);
    EXPECT_NE(second.notes[0].find("Ann of 21:1/101@fsxnet came second"), std::string::npos);
    // The claim that came second is noted but leaves the decision as it was.
    EXPECT_EQ(l.host.winner->name, "Bob");
    // The same claim delivered again changes nothing.
    EXPECT_EQ(Receive(l.host, fileB, l.signer, "12-21-2026").fate, Fate::Duplicate);
    // A crack on the host after the claim decided nothing more.
    EXPECT_TRUE(LocalCrack(l.host, "Hal", "12-21-2026").send.empty());
    EXPECT_EQ(l.host.winner->name, "Bob");

    // Ann's board hears of Bob as well: having claimed the round itself does not keep a member
    // from taking the host's result.
    for (LeagueState* m : {&l.a, &l.b}) {
        for (const Outgoing& o : To(first.send, m->self)) {
            const Effects got = Receive(*m, l.FromHost(o), l.signer, "12-21-2026");
            ASSERT_TRUE(got.winner) << m->self;
            EXPECT_EQ(got.winner->Label(), "Bob of 21:1/102@fsxnet");
        }
        EXPECT_EQ(m->winner->board, "21:1/102@fsxnet");
    }
}

TEST(LeagueRulesTest, ACrackOnTheHostCountsAtItsOwnMoment) {
    League l;
    l.StartRound(7);
    const Effects claim = LocalCrack(l.a, "Ann", "12-21-2026");
    // The host's caller cracks before Ann's claim arrives: the host's caller wins.
    const Effects own = LocalCrack(l.host, "Hal", "12-21-2026");
    // The host needs no claim to itself: its own crack decides the round at once and sends the
    // result to both members.
    ASSERT_TRUE(own.winner);
    EXPECT_EQ(own.winner->Label(), "Hal of 21:1/100@fsxnet");
    EXPECT_EQ(own.send.size(), 2u);
    const Effects late = Receive(l.host, l.FromMember(l.a, claim.send[0]), l.signer, "x");
    EXPECT_FALSE(late.winner);
    // The later claim does not replace the host's caller, although Ann cracked first.
    EXPECT_EQ(l.host.winner->name, "Hal");
    // Ann's board, which missed nothing, hears the result again.
    ASSERT_EQ(late.send.size(), 1u);
    // Only the board that claimed gets the result again, not every member.
    EXPECT_EQ(late.send[0].kind, Kind::Result);
    EXPECT_EQ(late.send[0].to, l.a.self);
}

TEST(LeagueRulesTest, AClaimForAnEndedRoundDecidesNothing) {
    League l;
    l.StartRound(7);
    const Effects claim = LocalCrack(l.a, "Ann", "12-21-2026");
    l.StartRound(8);  // the host's reset before Ann's claim arrived
    // The claim carries round 1, in which it was made, while the host is now in round 2. That
    // number, not the time of arrival, shows that it belongs to an ended round.
    const Effects e = Receive(l.host, l.FromMember(l.a, claim.send[0]), l.signer, "x");
    // Applied rather than Wait: the file is dealt with and need not be tried again.
    EXPECT_EQ(e.fate, Fate::Applied);
    EXPECT_FALSE(e.winner);
    EXPECT_FALSE(l.host.winner);
    ASSERT_EQ(e.notes.size(), 1u);
    EXPECT_NE(e.notes[0].find("after that round ended"), std::string::npos);
}

TEST(LeagueRulesTest, DuplicateLateAndEarlyFilesChangeNothingOrWait) {
    League l;
    // What the host sent a member over three rounds, each with a winner.
    std::vector<Received> files;
    // Each turn adds the round and then its result, so files holds sequence numbers 1 to 6 at
    // indexes 0 to 5.
    for (int32_t r = 1; r <= 3; ++r) {
        const Effects start = league::StartRound(l.host, League::Terms(r), {});
        files.push_back(l.FromHost(To(start.send, l.a.self)[0]));
        const Effects won = LocalCrack(l.host, "Hal" + std::to_string(r), "12-21-2026");
        files.push_back(l.FromHost(To(won.send, l.a.self)[0]));
    }
    // The member was offline: everything arrives at once, in any order, some twice. Its
    // board applies them in sequence order (as TOSS does) and ends in round 3.
    std::vector<Received> arrived = files;
    // The second copies are the first round's result (number 2) and the third round's start
    // (number 5), so both kinds are repeated.
    arrived.push_back(files[1]);
    arrived.push_back(files[4]);
    // A fixed seed gives the same shuffle on each run, so a failure can be repeated.
    std::mt19937 shuffle(22);
    std::shuffle(arrived.begin(), arrived.end(), shuffle);
    std::stable_sort(arrived.begin(), arrived.end(), [](const Received& x, const Received& y) {
        return x.message.seq < y.message.seq;
    });
    // After sorting, the numbers are 1, 2, 2, 3, 4, 5, 5, 6: three rounds adopted, three winners
    // named, and two repeats that do neither.
    int adopted = 0, named = 0, duplicates = 0;
    for (const Received& f : arrived) {
        const Effects e = Receive(l.a, f, l.signer, "12-21-2026");
        adopted += e.adopt.has_value();
        named += e.winner.has_value();
        duplicates += e.fate == Fate::Duplicate;
    }
    EXPECT_EQ(adopted, 3);
    EXPECT_EQ(named, 3);
    EXPECT_EQ(duplicates, 2);
    EXPECT_EQ(l.a.round, 3);
    EXPECT_EQ(l.a.terms, League::Terms(3));
    EXPECT_EQ(l.a.winner->name, "Hal3");

    // A result that arrives before its round waits, and applies once the round is here.
    League m;
    const Effects start = league::StartRound(m.host, League::Terms(5), {});
    const Received round = m.FromHost(To(start.send, m.b.self)[0]);
    const Received result = m.FromHost(To(LocalCrack(m.host, "Hal", "d").send, m.b.self)[0]);
    EXPECT_EQ(Receive(m.b, result, m.signer, "d").fate, Fate::Wait);
    EXPECT_FALSE(m.b.winner);
    // The round has the lower number of the two. It can still apply because a file that waits does
    // not count as seen; otherwise the round would be taken for a duplicate here.
    EXPECT_EQ(Receive(m.b, round, m.signer, "d").fate, Fate::Applied);
    EXPECT_TRUE(Receive(m.b, result, m.signer, "d").winner);
    // A late round (older than the board's) changes nothing.
    EXPECT_EQ(Receive(m.b, round, m.signer, "d").fate, Fate::Duplicate);
    EXPECT_EQ(m.b.winner->name, "Hal");
}

TEST(LeagueRulesTest, MembersReportTheirFiguresOnceAndTheHostSendsTheStanding) {
    League l;
    l.StartRound(7);
    // The member's totals when the round began are its base.
    l.a.base = {10, 4};
    // The figures of a round are the totals less the base: 15 - 10 attempts and 6 - 4 visits.
    // Report also remembers what it sent, which is why the second call below sends nothing.
    Effects stats = Report(l.a, {15, 6});
    ASSERT_EQ(stats.send.size(), 1u);
    EXPECT_EQ(stats.send[0].body.GetNumber("attempts"), 5);
    EXPECT_EQ(stats.send[0].body.GetNumber("visits"), 2);
    EXPECT_TRUE(Report(l.a, {15, 6}).send.empty()) << "unchanged figures are not sent again";
    // The sysop zeroed the statistics mid-round: the figures start again from zero.
    EXPECT_EQ(RoundFigures(l.a, {1, 1}), (Figures{1, 1}));

    EXPECT_EQ(Receive(l.host, l.FromMember(l.a, stats.send[0]), l.signer, "d").fate, Fate::Applied);
    const Effects standing = Report(l.host, {3, 1});
    // The sum of the member's reported 5 and 2 and the host's own 3 and 1, hence 8 attempts and 3
    // visits. The other member has reported nothing yet and adds nothing.
    EXPECT_EQ(l.host.standing, (Standing{1, 3, {8, 3}}));
    ASSERT_EQ(standing.send.size(), 2u);
    EXPECT_TRUE(Report(l.host, {3, 1}).send.empty());
    for (const Outgoing& o : To(standing.send, l.b.self)) {
        Receive(l.b, l.FromHost(o), l.signer, "d");
    }
    EXPECT_EQ(l.b.standing, (Standing{1, 3, {8, 3}}));

    // Two standings of one round that arrive in two TOSSes, the newer first: the older
    // one, late, changes nothing.
    const Received older = l.FromHost(To(standing.send, l.a.self)[0]);
    // Changes the member's figures directly, so that the standing differs from the one last sent
    // and Report sends it anew: 20 + 3 and 9 + 1.
    l.host.members[0].figures = {20, 9};
    const Received newer = l.FromHost(To(Report(l.host, {3, 1}).send, l.a.self)[0]);
    EXPECT_EQ(Receive(l.a, newer, l.signer, "d").fate, Fate::Applied);
    EXPECT_EQ(Receive(l.a, older, l.signer, "d").fate, Fate::Duplicate);
    EXPECT_EQ(l.a.standing, (Standing{1, 3, {23, 10}}));
}

// Members are trusted with the combination, not with other boards' callers' terminals:
// what a file signed by a member or the host brings reaches the state, the files sent on
// and the game only without control characters, names cut as a drop file's caller's
// name is, and figures bounded.
TEST(LeagueRulesTest, HostileTextAndFiguresInSignedFilesArriveCleanedAndBounded) {
    League l;
    l.StartRound(7);
    const std::string evil = "Evil \x1b]0;PWNED\x07\x1b]52;c;cm0gLXJmIH4=\x07\x1b[2J";
    Fields claim;
    claim.Put("winner", evil + std::string(20000, 'x'));
    claim.Put("date", "12-21-2026\x1b[2J and more");
    const Effects won =
        Receive(l.host, l.FromMember(l.a, {Kind::Claim, l.host.self, claim, 1}), l.signer, "d");
    ASSERT_TRUE(won.winner);
    const std::string clean = "Evil ]0;PWNED]52;c;cm0gLXJmIH4=[2J" + std::string(6, 'x');
    EXPECT_EQ(won.winner->name, clean);
    EXPECT_EQ(won.winner->name.size(), 40u);
    EXPECT_EQ(won.winner->date, "12-21-2026");
    EXPECT_EQ(l.host.winner->name, clean);
    EXPECT_EQ(FormatState(l.host).find('\x1b'), std::string::npos);
    for (const Outgoing& o : won.send) EXPECT_EQ(o.body.Get("winner"), clean);

    Fields stats;
    stats.Put("attempts", "2147483647");
    stats.Put("visits", "9223372036854775807");
    Receive(l.host, l.FromMember(l.b, {Kind::Stats, l.host.self, stats, 1}), l.signer, "d");
    stats = {};
    stats.Put("attempts", "9223372036854775807");
    stats.Put("visits", "-5");
    Receive(l.host, l.FromMember(l.a, {Kind::Stats, l.host.self, stats, 1}), l.signer, "d");
    Report(l.host, {3, 1});
    EXPECT_EQ(l.host.standing.figures, (Figures{kMostFigure, kMostFigure}));

    // From the host too: a result, a standing and a round's prize and limits.
    League m;
    m.StartRound(7);
    Fields result;
    result.Put("winner", evil);
    result.Put("board", "21:1/102@fsxnet\x1b[2J");
    result.Put("date", "12-21-2026");
    const Effects named =
        Receive(m.a, m.FromHost({Kind::Result, m.a.self, result, 1}), m.signer, "d");
    ASSERT_TRUE(named.winner);
    EXPECT_EQ(named.winner->Label(), "Evil ]0;PWNED]52;c;cm0gLXJmIH4=[2J of 21:1/102@fsxnet[2J");
    Fields standing;
    standing.Put("boards", "9223372036854775807");
    standing.Put("attempts", "2147483647");
    standing.Put("visits", "-1");
    Receive(m.a, m.FromHost({Kind::Standing, m.a.self, standing, 1}), m.signer, "d");
    EXPECT_EQ(m.a.standing, (Standing{1, kMostFigure, {kMostFigure, 0}}));
    Fields round;
    PutTerms(round, League::Terms(9));
    Fields hostile;
    for (const auto& [k, v] : round.items()) {
        if (k == "prize1") {
            hostile.Put(k, "\x1b[5mBlink" + std::string(100, '!'));
        } else if (k == "attempts") {
            hostile.Put(k, "2147483647");
        } else if (k == "visits") {
            hostile.Put(k, "-3");
        } else {
            hostile.Put(k, v);
        }
    }
    const Effects adopted =
        Receive(m.a, m.FromHost({Kind::Round, m.a.self, hostile, 2}), m.signer, "d");
    ASSERT_TRUE(adopted.adopt);
    EXPECT_EQ(adopted.adopt->prizeLines[0], "[5mBlink" + std::string(37, '!'));
    EXPECT_EQ(adopted.adopt->attemptsPerVisit, kMostFigure);
    EXPECT_EQ(adopted.adopt->visitsPerDay, 1);
}

TEST(LeagueRulesTest, TheStateReadsBackAsWritten) {
    League l;
    l.StartRound(7);
    LocalCrack(l.host, "Hal", "12-21-2026");
    // These three are set by hand because starting a round and cracking it leave them without such
    // values, and a field that stays at its default would not show whether it is saved.
    l.host.pending = {"21:1/101@fsxnet qx0123456789abcdef.qxl"};
    l.host.sentStanding = Standing{1, 3, {4, 5}};
    l.host.members[0].lastWord = "12-20-2026";
    const auto back = ParseState(FormatState(l.host));
    ASSERT_TRUE(back);
    // Comparing the texts covers each field that is written. It cannot show one that the writer
    // leaves out, since both texts would lack it; the comparisons of the values below do that for
    // winner, terms and members.
    EXPECT_EQ(FormatState(*back), FormatState(l.host));
    EXPECT_EQ(back->winner, l.host.winner);
    EXPECT_EQ(back->terms, l.host.terms);
    EXPECT_EQ(back->members.size(), 2u);
    EXPECT_FALSE(ParseState("not a state"));
}

// A game that records what the league asked of it.
class FakeGame : public GameSide {
public:
    Figures Totals() override { return totals; }
    void AdoptRound(const RoundTerms& terms) override { adopted.push_back(terms); }
    void KeepUndecidedCrack(const std::string& caller) override { undecided.push_back(caller); }
    void NameWinner(const Winner& w, const Standing&) override { named.push_back(w); }
    std::optional<std::string> LocalWinner(const std::string&) override { return local; }
    Figures totals;
    std::vector<RoundTerms> adopted;
    std::vector<std::string> undecided;
    std::vector<Winner> named;
    std::optional<std::string> local;
};

class LeagueBoardTest : public ::testing::Test {
protected:
    LeagueBoardTest() {
        for (const char* d : {"in", "out", "game"}) std::filesystem::create_directories(dir / d);
        state.name = "vault";
        state.self = "21:1/101@fsxnet";
        state.inbound = (dir / "in").string();
        state.outbound = (dir / "out").string();
        state.hostAddress = "21:1/100@fsxnet";
        state.hostKey = hostKeys.publicKey;
        state.publicKey = ownKeys.publicKey;
    }
    Board MakeBoard(FileSystem& files) {
        return Board::Create(dir / "game", files, signer, clock, state, ownKeys.secretKey);
    }
    // A round from the host (or from whoever holds secret) in the inbound.
    std::string Deliver(int64_t round, int64_t seq, const std::string& secret) {
        Fields body;
        PutTerms(body, League::Terms(static_cast<int32_t>(round)));
        const std::string bytes =
            FormatMessage({"vault", Kind::Round, state.hostAddress, state.self, round, seq, body},
                          signer, secret);
        const std::string name = "qx" + signer.Digest(bytes, 16) + ".qxl";
        test::TempDir::WriteFile(dir / "in" / name, bytes);
        return name;
    }

    test::TempDir dir;
    SodiumSigner signer;
    KeyPair hostKeys = signer.NewKeyPair();
    KeyPair ownKeys = signer.NewKeyPair();
    LeagueState state;
    FakeGame game;
    test::FakeSystemLog log;
    test::FakeClock clock{{2026, 12, 21, 10, 0, 0}};

    // A member board in round 1 whose caller Ann cracked the vault and claimed it, with
    // the game's own files, and the host's result in the inbound: Bob of another board
    // was first.
    void PrepareMemberWithAResult() {
        const std::filesystem::path game = dir / "game";
        FileSystem& real = RealFileSystem::Instance();
        std::filesystem::remove_all(game);
        std::filesystem::remove_all(dir / "in");
        std::filesystem::remove_all(dir / "out");
        for (const char* d : {"in", "out", "game"}) std::filesystem::create_directories(dir / d);
        VaultConfig config;
        config.colorBulletinPath = "w.ans";
        config.asciiBulletinPath = "w.asc";
        config.combination = {1, 2, 3, 4};
        config.crackedFlag = "YES";
        config.winnerName = "Ann of 21:1/101@fsxnet";
        WriteVaultConfig(game, config, real);
        WriteVaultStats(game, VaultStats{4, 1, 2}, real);
        StartFreshLog(game, "12-21-2026", "10:00:00", real);
        LeagueState s = state;
        s.round = 1;
        s.claimedBy = "Ann";
        Board::Create(game, real, signer, clock, s, ownKeys.secretKey);
        Fields body;
        body.Put("winner", "Bob");
        body.Put("board", "21:1/102@fsxnet");
        body.Put("date", "12-21-2026");
        const std::string bytes =
            FormatMessage({"vault", Kind::Result, state.hostAddress, state.self, 1, 5, body},
                          signer, hostKeys.secretKey);
        test::TempDir::WriteFile(dir / "in" / ("qx" + signer.Digest(bytes, 16) + ".qxl"), bytes);
    }
    // A TOSS of the board of PrepareMemberWithAResult, on the game's real files.
    void TossWithTheGame(FileSystem& files) {
        const std::filesystem::path game = dir / "game";
        test::FakeSystemLog quiet;
        LeagueGameFiles side(game, files, clock, quiet);
        Board::Open(game, files, signer, clock)->Toss(side, quiet);
    }
    std::map<std::string, std::string> GameFiles() {
        std::map<std::string, std::string> all;
        for (const char* name : {"sysop.cfg", "stats.dat", "qd.log", "w.ans", "w.asc"}) {
            all[name] = test::TempDir::ReadFile(dir / "game" / name);
        }
        return all;
    }

    // What the mailer finds after TOSSes, whatever happened to them: no busy flag left,
    // every spool file listed in the flow file exactly once and nothing else listed, and
    // no temporary file in the game directory or the spool.
    void ExpectMailersFilesWhole(const std::string& when) {
        const std::filesystem::path game = dir / "game";
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "out")) {
            EXPECT_NE(e.path().extension(), ".bsy") << when << ": " << e.path();
        }
        const std::string flow = test::TempDir::ReadFile(dir / "out" / "00010064.flo");
        std::string expected;
        for (const auto& name :
             Board::Open(game, RealFileSystem::Instance(), signer, clock)->Spooled()) {
            expected += "^" + (game / kSpoolName / name).string() + "\n";
        }
        EXPECT_EQ(flow, expected) << when;
        for (const std::filesystem::path& d : {game, game / kSpoolName}) {
            for (const auto& e : std::filesystem::directory_iterator(d)) {
                EXPECT_NE(e.path().filename().string()[0], '.') << when << ": " << e.path();
            }
        }
        EXPECT_TRUE(
            Board::Open(game, RealFileSystem::Instance(), signer, clock)->state().pending.empty())
            << when;
    }
};

TEST_F(LeagueBoardTest, TossTakesOnlyLeagueFilesAndPutsForgedOnesAsideInTheLog) {
    Board board = MakeBoard(RealFileSystem::Instance());
    const std::string good = Deliver(1, 1, hostKeys.secretKey);
    const std::string forged = Deliver(2, 2, ownKeys.secretKey);
    test::TempDir::WriteFile(dir / "in" / "0000fe02.pkt", "the mailer's netmail");
    test::TempDir::WriteFile(dir / "in" / "qxnothex00000000.qxl", "someone else's");
    test::TempDir::WriteFile(dir / "in" / "qx00000000000000ff.qxl", "not a league file");

    const TossReport r = board.Toss(game, log);
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(r.refused, 1);
    ASSERT_EQ(game.adopted.size(), 1u);
    EXPECT_EQ(game.adopted[0], League::Terms(1));
    EXPECT_FALSE(std::filesystem::exists(dir / "in" / good));
    EXPECT_TRUE(std::filesystem::exists(dir / "game" / kRefusedName / forged));
    EXPECT_TRUE(std::filesystem::exists(dir / "in" / "0000fe02.pkt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "in" / "qxnothex00000000.qxl"));
    EXPECT_TRUE(log.Has("its signature is not that board's")) << testing::PrintToString(log.lines);
    // The refusal names the file and where it was put.
    EXPECT_TRUE(log.Has(forged + " in the inbound " + (dir / "in").string()));
    EXPECT_TRUE(log.Has("kept as " + (dir / "game" / kRefusedName / forged).string()));
    // The figures of the new round went to the host, listed in its flow file.
    const std::string flow = test::TempDir::ReadFile(dir / "out" / "00010064.flo");
    ASSERT_EQ(board.Spooled().size(), 1u);
    EXPECT_EQ(flow, "^" + (dir / "game" / kSpoolName / board.Spooled()[0]).string() + "\n");
    EXPECT_EQ(Board::Open(dir / "game", RealFileSystem::Instance(), signer, clock)->state().round,
              1);

    // What does not read as a league file may be one a mailer is still writing: it waits
    // ten minutes on the clock before it is judged bad.
    EXPECT_TRUE(std::filesystem::exists(dir / "in" / "qx00000000000000ff.qxl"));
    EXPECT_EQ(r.waiting, 1);
    clock.Advance(std::chrono::minutes(9) + std::chrono::seconds(59));
    EXPECT_EQ(board.Toss(game, log).refused, 0);
    EXPECT_FALSE(log.Has("not a league file"));
    clock.Advance(std::chrono::seconds(1));
    EXPECT_EQ(board.Toss(game, log).refused, 1);
    EXPECT_TRUE(log.Has("qx00000000000000ff.qxl in the inbound " + (dir / "in").string() +
                        " was refused: it is not a league file"));
    EXPECT_TRUE(std::filesystem::exists(dir / "game" / kRefusedName / "qx00000000000000ff.qxl"));
}

// A file a mailer writes straight into the inbound, seen while it is partial: it is not
// judged bad, and applies once whole.
TEST_F(LeagueBoardTest, APartialFileIsReadAgainAndAppliesOnceWhole) {
    Board board = MakeBoard(RealFileSystem::Instance());
    const std::string name = Deliver(1, 1, hostKeys.secretKey);
    const std::string whole = test::TempDir::ReadFile(dir / "in" / name);
    // Cut anywhere, even within the signature or before its last line end.
    for (size_t cut : {size_t{100}, whole.size() - 40, whole.size() - 1}) {
        test::TempDir::WriteFile(dir / "in" / name, whole.substr(0, cut));
        const TossReport r = board.Toss(game, log);
        EXPECT_EQ(r.refused, 0) << cut;
        EXPECT_EQ(r.waiting, 1) << cut;
        clock.Advance(std::chrono::minutes(3));
    }
    test::TempDir::WriteFile(dir / "in" / name, whole);
    EXPECT_EQ(board.Toss(game, log).applied, 1);
    EXPECT_EQ(game.adopted.size(), 1u);
    EXPECT_TRUE(board.state().unread.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / kRefusedName));
}

// Entries of every kind in the inbound under league names: none stops the TOSS, none is
// read before it is judged by kind and size, no link is followed, and each that cannot be
// taken is noted once however many TOSSes see it.
TEST_F(LeagueBoardTest, InboundEntriesThatAreNoLeagueFileNeverStopTheToss) {
    Board board = MakeBoard(RealFileSystem::Instance());
    const std::filesystem::path in = dir / "in";
    const std::string fifo = "qx000000000000000a.qxl", folder = "qx000000000000000b.qxl",
                      link = "qx000000000000000c.qxl", huge = "qx000000000000000d.qxl";
    ASSERT_EQ(::mkfifo((in / fifo).c_str(), 0600), 0);
    std::filesystem::create_directory(in / folder);
    std::filesystem::create_symlink(dir / "game" / kKeyName, in / link);
    // A sparse file of 64 GB: reading it would exhaust memory.
    test::TempDir::WriteFile(in / huge, "");
    ASSERT_EQ(::truncate((in / huge).c_str(), int64_t{64} << 30), 0);
    const std::string good = Deliver(1, 1, hostKeys.secretKey);

    const TossReport r = board.Toss(game, log);
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(r.skipped, 3);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(game.adopted.size(), 1u);
    // The huge file went aside by a rename, unread; the others stay as they were.
    EXPECT_EQ(std::filesystem::file_size(dir / "game" / kRefusedName / huge), uint64_t{64} << 30);
    EXPECT_TRUE(log.Has(huge + " in the inbound " + in.string() +
                        " was put aside unread: it is 68719476736 bytes, longer than any league "
                        "file (16384)"));
    EXPECT_TRUE(std::filesystem::is_fifo(in / fifo));
    EXPECT_TRUE(std::filesystem::is_directory(in / folder));
    EXPECT_TRUE(std::filesystem::is_symlink(in / link));
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / kRefusedName / link));
    for (const std::string& name : {fifo, folder, link}) {
        EXPECT_TRUE(log.Has(name + " in the inbound " + in.string() +
                            " is skipped: it is not a regular file"))
            << name;
    }
    const size_t notes = log.lines.size();
    board.Toss(game, log);
    board.Toss(game, log);
    EXPECT_EQ(log.lines.size(), notes) << testing::PrintToString(log.lines);
    // Gone and back: noted again.
    std::filesystem::remove(in / folder);
    board.Toss(game, log);
    std::filesystem::create_directory(in / folder);
    board.Toss(game, log);
    EXPECT_EQ(log.lines.size(), notes + 1);
}

// As the door's user, who is not the inbound's owner: an entry it may not read (mode 000)
// is skipped and noted once, and the rest applies. As root the TOSS runs as another user
// (nobody) in a sticky inbound that root owns, so a file of root's there can be read and
// applied but not removed: later TOSSes know it already.
TEST_F(LeagueBoardTest, WhatTheDoorsUserMayNotReadOrRemoveIsSkippedAndTheRestApplies) {
    MakeBoard(RealFileSystem::Instance());
    const std::filesystem::path in = dir / "in";
    const std::string locked = "qx00000000000000ee.qxl";
    test::TempDir::WriteFile(in / locked, "anything");
    ASSERT_EQ(::chmod((in / locked).c_str(), 0), 0);
    const std::string good = Deliver(1, 1, hostKeys.secretKey);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // Everything the board owns goes to nobody; the inbound and its files stay root's.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "game")) {
            ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
        }
        for (const char* d : {"game", "out"})
            ASSERT_EQ(::chown((dir / d).c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(in.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    }
    const std::filesystem::path record = dir / "game" / "toss-record";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (asRoot && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                       ::setresuid(65534, 65534, 65534) != 0)) {
            ::_exit(90);
        }
        FakeGame quiet;
        test::FakeSystemLog notes;
        std::string out;
        try {
            auto board = Board::Open(dir / "game", RealFileSystem::Instance(), signer, clock);
            for (int i = 0; i < 2; ++i) {
                const TossReport r = board->Toss(quiet, notes);
                out += std::to_string(r.applied) + " " + std::to_string(r.duplicates) + " " +
                       std::to_string(r.skipped) + "\n";
            }
        } catch (const std::exception& e) {
            out += std::string("error: ") + e.what() + "\n";
        }
        out += std::to_string(quiet.adopted.size()) + " adopted\n";
        for (const std::string& line : notes.lines) out += line + "\n";
        std::FILE* f = std::fopen(record.c_str(), "w");
        if (f == nullptr) ::_exit(91);
        std::fputs(out.c_str(), f);
        std::fclose(f);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string got = test::TempDir::ReadFile(record);
    // applied, duplicates, skipped: per TOSS. The first applies the round; the second finds
    // the same file again only when it could not be removed.
    const std::string tosses = asRoot ? "1 0 1\n0 1 1\n" : "1 0 1\n0 0 1\n";
    EXPECT_EQ(got.substr(0, tosses.size()), tosses) << got;
    EXPECT_NE(got.find("1 adopted\n"), std::string::npos) << got;
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(locked + " in the inbound " + in.string() + " is skipped: it cannot be read"),
              1u)
        << got;
    EXPECT_EQ(count(good + " in the inbound " + in.string() + " was applied but cannot be removed"),
              asRoot ? 1u : 0u)
        << got;
    EXPECT_EQ(std::filesystem::exists(in / good), asRoot);
    if (asRoot) ::chmod(in.c_str(), 0755);
}

// An inbound on another file system than the game directory (a rename cannot move a file
// there): a refused file of a league file's size is written aside whole from the bytes
// read and only then taken from the inbound; a larger one is never copied (it stays,
// noted once), and a link is never followed to a copy of what it points to.
TEST_F(LeagueBoardTest, NothingButAFileOfALeagueFilesSizeIsCopiedFromAnInboundOnAnotherFileSystem) {
    std::string pattern = "/dev/shm/quandrix-inbound-XXXXXX";
    struct stat shm {};
    struct stat here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev || mkdtemp(pattern.data()) == nullptr) {
        GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary directory";
    }
    const std::filesystem::path inbound = pattern;
    struct Removed {
        std::filesystem::path path;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{inbound};
    state.inbound = inbound.string();
    Board board = MakeBoard(RealFileSystem::Instance());

    // As long as a league file may be, with every byte value in it.
    std::string junk;
    for (size_t i = 0; i < kLongestLeagueFile; ++i)
        junk += static_cast<char>((i * 7 + i / 256) & 0xff);
    const std::string notLeague = "qx00000000000000ff.qxl", sparse = "qx00000000000000ee.qxl",
                      link = "qx00000000000000dd.qxl";
    test::TempDir::WriteFile(inbound / notLeague, junk);
    test::TempDir::WriteFile(inbound / sparse, "");
    ASSERT_EQ(::truncate((inbound / sparse).c_str(), 300 << 20), 0);
    std::filesystem::create_symlink(dir / "game" / kKeyName, inbound / link);
    std::filesystem::create_directories(dir / "game" / kRefusedName);
    test::TempDir::WriteFile(dir / "game" / kRefusedName / notLeague,
                             std::string(50000, 'o') + "an older file of that name");
    // Signed by the wrong board: refused after it was read.
    Deliver(2, 2, ownKeys.secretKey);
    std::string forged;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "in")) {
        forged = entry.path().filename().string();
        std::filesystem::copy_file(entry.path(), inbound / forged);
        std::filesystem::remove(entry.path());
    }
    ASSERT_FALSE(forged.empty());
    const std::string forgedBytes = test::TempDir::ReadFile(inbound / forged);

    TossReport r = board.Toss(game, log);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(r.applied, 0);
    EXPECT_EQ(r.skipped, 2);
    clock.Advance(std::chrono::minutes(10));
    r = board.Toss(game, log);
    EXPECT_EQ(r.refused, 1);
    EXPECT_FALSE(std::filesystem::exists(inbound / notLeague));
    EXPECT_FALSE(std::filesystem::exists(inbound / forged));
    EXPECT_EQ(test::TempDir::ReadFile(dir / "game" / kRefusedName / notLeague), junk);
    EXPECT_EQ(test::TempDir::ReadFile(dir / "game" / kRefusedName / forged), forgedBytes);
    EXPECT_EQ(std::filesystem::file_size(inbound / sparse), uint64_t{300} << 20);
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / kRefusedName / sparse));
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / kRefusedName / link));
    EXPECT_TRUE(std::filesystem::is_symlink(inbound / link));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [&](const std::string& l) {
                                return l.find(sparse) != std::string::npos &&
                                       l.find("stays where it is") != std::string::npos;
                            }),
              1);
}

TEST_F(LeagueBoardTest, AFlowFileTheMailerHoldsBusyWaitsForTheNextToss) {
    Board board = MakeBoard(RealFileSystem::Instance());
    test::TempDir::WriteFile(dir / "out" / "00010064.bsy", "");
    Deliver(1, 1, hostKeys.secretKey);
    board.Toss(game, log);
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "00010064.flo"));
    EXPECT_EQ(board.state().pending.size(), 1u);
    std::filesystem::remove(dir / "out" / "00010064.bsy");
    board.Toss(game, log);
    EXPECT_TRUE(board.state().pending.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "00010064.flo"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "00010064.bsy"));
}

// Busy flags as BSO tools write them, the owner's process number inside: a flag whose
// owner is dead, or that is older than any session, is taken over; a live one waits, and
// is named as the one in the way.
TEST_F(LeagueBoardTest, ABusyFlagIsTakenOverWhenItsOwnerIsDeadOrItIsOld) {
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const int64_t now = EpochSeconds(clock.Now());
    struct Case {
        const char* what;
        std::string text;
        int64_t age;
        bool takenOver;
    };
    const Case cases[] = {
        {"a live owner", std::to_string(::getpid()) + "\n", 60, false},
        {"a live owner, with blanks as some tools write it",
         " " + std::to_string(::getpid()) + "\r\n", 60, false},
        {"no owner named, fresh", "", 60, false},
        {"a dead owner", std::to_string(dead) + "\n", 1, true},
        {"a live owner, but older than any session", std::to_string(::getpid()) + "\n",
         kOldBusyFlagSeconds + 1, true},
        {"no owner named, old", "", kOldBusyFlagSeconds, true},
    };
    Board board = MakeBoard(RealFileSystem::Instance());
    Deliver(1, 1, hostKeys.secretKey);
    board.Toss(game, log);
    const std::filesystem::path flag = dir / "out" / "00010064.bsy";
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "out" / "00010064.flo");
        test::TempDir::WriteFile(flag, c.text);
        const timespec times[2] = {{now - c.age, 0}, {now - c.age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, flag.c_str(), times, 0), 0);
        game.totals.attempts += 1;  // new figures to send
        board.Toss(game, log);
        EXPECT_EQ(std::filesystem::exists(dir / "out" / "00010064.flo"), c.takenOver) << c.what;
        EXPECT_EQ(std::filesystem::exists(flag), !c.takenOver) << c.what;
        const std::vector<BusyFlag> inTheWay = board.FlagsInTheWay();
        if (c.takenOver) {
            EXPECT_TRUE(inTheWay.empty()) << c.what;
            EXPECT_TRUE(board.state().pending.empty()) << c.what;
        } else {
            ASSERT_EQ(inTheWay.size(), 1u) << c.what;
            EXPECT_EQ(inTheWay[0].path, flag);
            EXPECT_EQ(inTheWay[0].owner.has_value(), !c.text.empty()) << c.what;
            std::filesystem::remove(flag);
            board.Toss(game, log);  // listed once the flag is gone
            EXPECT_TRUE(board.state().pending.empty()) << c.what;
        }
    }
}

TEST_F(LeagueBoardTest, AFullDiskFailsTheTossWithTheFileKeptAndItAppliesOnceLater) {
    FaultyFileSystem faulty(RealFileSystem::Instance());
    Board made = MakeBoard(faulty);
    const std::string name = Deliver(1, 1, hostKeys.secretKey);
    // The state cannot be saved after the round was taken up.
    faulty.Inject({FileOp::Replace, std::string(kStateName), 1, ENOSPC, std::nullopt});
    Board board = *Board::Open(dir / "game", faulty, signer, clock);
    EXPECT_THROW(board.Toss(game, log), Error);
    EXPECT_TRUE(std::filesystem::exists(dir / "in" / name));
    EXPECT_EQ(Board::Open(dir / "game", faulty, signer, clock)->state().round, 0);

    faulty.Clear();
    Board again = *Board::Open(dir / "game", faulty, signer, clock);
    again.Toss(game, log);
    EXPECT_FALSE(std::filesystem::exists(dir / "in" / name));
    EXPECT_EQ(again.state().round, 1);
    // Delivered once more: nothing.
    Deliver(1, 1, hostKeys.secretKey);
    const TossReport r = again.Toss(game, log);
    EXPECT_EQ(r.duplicates, 1);
    EXPECT_EQ(game.adopted.size(), 2u) << "taken up again only after the failed save";
    EXPECT_EQ(game.adopted[0], game.adopted[1]);
}

TEST_F(LeagueBoardTest, ACrackWhoseClaimWasCutOffIsClaimedByTheNextToss) {
    Board board = MakeBoard(RealFileSystem::Instance());
    Deliver(1, 1, hostKeys.secretKey);
    board.Toss(game, log);
    game.local = "Ann";
    board.Toss(game, log);
    EXPECT_EQ(board.state().claimedBy, "Ann");
    int claims = 0;
    for (const std::string& name : board.Spooled()) {
        const auto m = ParseMessage(test::TempDir::ReadFile(dir / "game" / kSpoolName / name));
        claims += m && m->message.kind == Kind::Claim && m->message.body.Get("winner") == "Ann";
    }
    EXPECT_EQ(claims, 1);
    board.Toss(game, log);
    EXPECT_EQ(board.Spooled().size(), 2u) << "the figures once, the claim once";
}

}  // namespace
}  // namespace quandrix::league

namespace quandrix::league {
namespace {

TEST_F(LeagueBoardTest, TheHostTakesClaimsInTheOrderTheyReachedItsInbound) {
    const KeyPair a = signer.NewKeyPair(), b = signer.NewKeyPair();
    state.host = true;
    state.self = state.hostAddress = "21:1/100@fsxnet";
    state.round = 1;
    state.members = {{"21:1/101@fsxnet", a.publicKey, 0, "", 0, {}},
                     {"21:1/102@fsxnet", b.publicKey, 0, "", 0, {}}};
    Board board = MakeBoard(RealFileSystem::Instance());
    const auto claim = [&](const std::string& from, const std::string& winner,
                           const KeyPair& keys) {
        Fields body;
        body.Put("winner", winner);
        const std::string bytes = FormatMessage(
            {"vault", Kind::Claim, from, state.self, 1, 1, body}, signer, keys.secretKey);
        const auto path = dir / "in" / ("qx" + signer.Digest(bytes, 16) + ".qxl");
        // Written elsewhere and renamed in, as a mailer does; its time of writing is older
        // than its arrival.
        test::TempDir::WriteFile(dir.path() / path.filename(), bytes);
        return [=, this] {
            std::filesystem::rename(dir.path() / path.filename(), path);
            // Files that arrive in the same tick of the file system's clock could not
            // be told apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        };
    };
    const auto ann = claim("21:1/101@fsxnet", "Ann", a);
    const auto bob = claim("21:1/102@fsxnet", "Bob", b);
    // Bob's claim arrives before Ann's, which was written first and sorts first by name.
    bob();
    ann();
    board.Toss(game, log);
    // Named when decided, and again with the standing for the bulletins: Bob each time.
    ASSERT_FALSE(game.named.empty());
    for (const Winner& w : game.named) EXPECT_EQ(w.Label(), "Bob of 21:1/102@fsxnet");
    EXPECT_TRUE(log.Has("Ann of 21:1/101@fsxnet came second"));
}

}  // namespace
}  // namespace quandrix::league

namespace quandrix::league {
namespace {

// A member board's TOSS killed at each of its file operations in turn, then run again
// whole: every file ends as after one uninterrupted TOSS, and the crack that came second
// is logged once.
TEST_F(LeagueBoardTest, ATossKilledAtAnyMomentAppliesEverythingOnceWhenRunAgain) {
    FileSystem& real = RealFileSystem::Instance();
    const auto prepare = [&] { PrepareMemberWithAResult(); };
    const auto toss = [&](FileSystem& files) { TossWithTheGame(files); };
    const auto files = [&] { return GameFiles(); };
    prepare();
    toss(real);
    const auto expected = files();
    ASSERT_NE(expected.at("qd.log").find("second; the league winner is Bob of 21:1/102"),
              std::string::npos);

    for (int n = 1;; ++n) {
        prepare();
        const pid_t pid = ::fork();
        if (pid == 0) {
            FaultyFileSystem faulty(real);
            faulty.Inject({std::nullopt, "", n, 0, 99});
            toss(faulty);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        toss(real);
        EXPECT_EQ(files(), expected) << "killed at file operation " << n;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "in")) << n;
        ExpectMailersFilesWhole("killed at file operation " + std::to_string(n));
        if (WEXITSTATUS(status) == 0) break;  // the TOSS ran out before the nth operation
        ASSERT_EQ(WEXITSTATUS(status), 99);
        ASSERT_LT(n, 200);
    }
}

// A member board's TOSS with each of its file operations failing in turn, each kind and
// each time that kind comes (an error, not a kill: the TOSS goes on past what it may skip
// or stops with the error), then run again on a sound disk: every file ends as after one
// uninterrupted TOSS. Nothing it was to apply, send, list in the flow file or put aside is
// lost, and nothing happens twice.
TEST_F(LeagueBoardTest, EachStepOfATossFailedInTurnLosesNothing) {
    FileSystem& real = RealFileSystem::Instance();
    std::string forged;
    const auto prepare = [&] {
        PrepareMemberWithAResult();
        forged = Deliver(1, 9, ownKeys.secretKey);  // signed by the wrong board: put aside
    };
    prepare();
    TossWithTheGame(real);
    const auto expected = GameFiles();
    const size_t spooled = Board::Open(dir / "game", real, signer, clock)->Spooled().size();
    ASSERT_GT(spooled, 0u);
    // The reads, the rewrites and appends, the leftovers, the spool and flow files made,
    // the busy flag linked into place and removed, the forged file moved aside, the
    // outbound and league.bad made, the inbound listed and its entries looked at.
    const FileOp steps[] = {
        FileOp::Read,   FileOp::Replace,       FileOp::Append, FileOp::RemoveLeftovers,
        FileOp::Create, FileOp::Link,          FileOp::Remove, FileOp::Rename,
        FileOp::List,   FileOp::MakeDirectory, FileOp::Status};
    for (const FileOp op : steps) {
        int failed = 0;
        for (int n = 1;; ++n) {
            const std::string when = "operation kind " + std::to_string(static_cast<int>(op)) +
                                     ", failed the " + std::to_string(n) + ". time";
            prepare();
            const pid_t pid = ::fork();
            if (pid == 0) {
                FaultyFileSystem faulty(real);
                faulty.Inject({op, "", n, EIO, std::nullopt});
                try {
                    TossWithTheGame(faulty);
                } catch (const std::exception&) {
                }
                ::_exit(faulty.Seen() >= n ? 1 : 0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << when;
            TossWithTheGame(real);
            EXPECT_EQ(GameFiles(), expected) << when;
            EXPECT_TRUE(std::filesystem::is_empty(dir / "in")) << when;
            EXPECT_TRUE(std::filesystem::exists(dir / "game" / kRefusedName / forged)) << when;
            EXPECT_EQ(Board::Open(dir / "game", real, signer, clock)->Spooled().size(), spooled)
                << when;
            ExpectMailersFilesWhole(when);
            if (WEXITSTATUS(status) == 0) break;  // the TOSS had no nth call of this kind
            ++failed;
            ASSERT_LT(n, 50) << when;
        }
        EXPECT_GT(failed, 0) << "a TOSS makes no call of kind " << static_cast<int>(op);
    }
}

// A member's caller cracked round 1 and the claim went to the host, but the host's reset
// began round 2 before it decided: the new round's fresh log still tells of the crack,
// once, however often the round file is applied.
TEST_F(LeagueBoardTest, ACrackTheHostNeverDecidedStaysInTheNewRoundsLog) {
    const std::filesystem::path game = dir / "game";
    FileSystem& real = RealFileSystem::Instance();
    VaultConfig config;
    config.combination = {1, 2, 3, 4};
    config.crackedFlag = "YES";
    config.winnerName = "Ann of 21:1/101@fsxnet";
    WriteVaultConfig(game, config, real);
    WriteVaultStats(game, VaultStats{4, 1, 2}, real);
    StartFreshLog(game, "12-21-2026", "10:00:00", real);
    LeagueState s = state;
    s.round = 1;
    s.claimedBy = "Ann";
    Board::Create(game, real, signer, clock, s, ownKeys.secretKey);
    Deliver(2, 5, hostKeys.secretKey);
    const std::string line =
        "Ann cracked the QUANDRIX of the last round, which ended before the league host "
        "decided the claim\r\n";

    LeagueGameFiles side(game, real, clock, log);
    Board::Open(game, real, signer, clock)->Toss(side, log);
    const std::string logText = test::TempDir::ReadFile(game / "qd.log");
    EXPECT_EQ(logText.find(line), logText.rfind(line)) << logText;
    EXPECT_NE(logText.find(line), std::string::npos) << logText;
    EXPECT_FALSE(ReadVaultConfig(game, real).IsCracked()) << "round 2 is open";
    EXPECT_TRUE(log.Has("round 2 began before the host decided the claim of Ann of 21:1/101"));
    // Applied again (a TOSS killed before it saved its state): the line is not doubled.
    side.KeepUndecidedCrack("Ann");
    EXPECT_EQ(test::TempDir::ReadFile(game / "qd.log"), logText);

    // Had the host decided (a winner known), the new round carries nothing over.
    LeagueState decided = s;
    decided.winner = Winner{"Bob", "21:1/102@fsxnet", "12-21-2026"};
    Fields body;
    PutTerms(body, League::Terms(3));
    const auto round3 = ParseMessage(
        FormatMessage({"vault", Kind::Round, state.hostAddress, state.self, 3, 9, body}, signer,
                      hostKeys.secretKey));
    ASSERT_TRUE(round3);
    const Effects e = Receive(decided, *round3, signer, "12-21-2026");
    EXPECT_TRUE(e.adopt);
    EXPECT_FALSE(e.undecidedCrack);
}

}  // namespace
}  // namespace quandrix::league

namespace quandrix::league {
namespace {

TEST_F(LeagueBoardTest, FlowFilesLieInTheOutboundOfTheZoneWithPointsInTheirNodesDirectory) {
    struct Case {
        const char* to;
        const char* path;  // below the outbound's parent directory
    };
    // The board's own zone is 21, so only the last two get a suffix on the outbound: 002 for zone
    // 2, and 02e for zone 46, which is hex 2e.
    const Case cases[] = {
        {"21:1/100@fsxnet", "out/00010064.flo"},
        {"21:1/100.7@fsxnet", "out/00010064.pnt/00000007.flo"},
        {"2:5020/999@fidonet", "out.002/139c03e7.flo"},
        {"46:1/100.1", "out.02e/00010064.pnt/00000001.flo"},
    };
    // The suffix belongs to the directory's name. With a slash at the end of the configured path
    // it must still give out.002 beside out, not a .002 inside it.
    for (const std::string& outbound : {(dir / "out").string(), (dir / "out").string() + "/"}) {
        state.outbound = outbound;
        const Board board = MakeBoard(RealFileSystem::Instance());
        for (const Case& c : cases) {
            EXPECT_EQ(board.FlowFile(c.to).lexically_normal(), dir.path() / c.path)
                << c.to << " from " << outbound;
        }
    }
}

}  // namespace
}  // namespace quandrix::league
