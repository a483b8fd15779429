/*
 * Turns an arriving file, a local crack, a reset or new game totals into changes of one
 * LeagueState, and returns in Effects what the caller must then send, show or log. A file passes
 * through Receive, which cleans its fields and checks league, addressee and signature before
 * HostReceives or MemberReceives may touch the state. Because the state is changed in place, the
 * caller has to save it as well as act on the effects. FormatState and ParseState carry that state
 * to text and back, so a field added to one must be added to the other.
 */
#include "league/core.h"

#include <algorithm>

#include "dropfiles/drop_file.h"
#include "league/address.h"

namespace quandrix::league {
namespace {

using Fate = Effects::Fate;

// The paths that return this do so before lastSeq or hostLastSeq is moved, so a refused file does
// not use up its sequence number.
Effects Refuse(std::string note) {
    Effects e;
    e.fate = Fate::Refused;
    e.notes.push_back(std::move(note));
    return e;
}

Effects Fated(Fate fate) {
    Effects e;
    e.fate = fate;
    return e;
}

// A negative figure becomes 0 and 5,000,000,000 becomes 999,999,999; sums built from bounded
// figures therefore stay far from the limits of int64_t.
int64_t Bounded(int64_t value) { return std::clamp<int64_t>(value, 0, kMostFigure); }

// A name from a file as it may be shown: the drop files' rule for a caller's name.
std::string Name(std::string_view text) { return ShownText(text, kLongestName); }

// An address from a file as it may be shown: the address read, or the text made harmless.
std::string AddressText(std::string_view text) {
    const auto a = ParseFtnAddress(text);
    return a ? a->Text() : Name(text);
}

// The fields of an arriving file that anyone may see, cleaned; its figures bounded.
Message Cleaned(const Message& m) {
    // Kind, round and sequence number are kept as they came. The signature cannot be checked
    // against this copy, since cleaning may change the text; Receive verifies the original signed
    // bytes.
    Message c = m;
    c.league = Name(m.league);
    c.from = AddressText(m.from);
    c.to = AddressText(m.to);
    Fields body;
    for (const auto& [key, value] : m.body.items()) {
        if (key == "winner") {
            body.Put(key, Name(value));
        } else if (key == "board") {
            body.Put(key, AddressText(value));
        } else if (key == "date") {
            body.Put(key, ShownText(value, kLongestDate));
        } else if (key.rfind("prize", 0) == 0) {
            body.Put(key, ShownText(value, kLongestPrizeLine));
        } else if (key == "boards" || ((m.kind == Kind::Stats || m.kind == Kind::Standing) &&
                                       (key == "attempts" || key == "visits"))) {
            // The same two keys mean totals in Stats and Standing but limits in Round, so the kind
            // picks the range: attempts of -5 becomes 0 here and 1 in a Round file.
            body.Put(key, Bounded(m.body.GetNumber(key)));
        } else if (m.kind == Kind::Round && (key == "attempts" || key == "visits")) {
            // A round's limits as the setup program takes them.
            body.Put(key, std::clamp<int64_t>(m.body.GetNumber(key), 1, kMostFigure));
        } else {
            // Other fields pass unchanged, among them a round's c1 to c4 and high, which GetTerms
            // later limits to 32 bits.
            body.Put(key, value);
        }
    }
    c.body = body;
    return c;
}

// Text that does not parse as an address matches nothing, not even the same text.
bool SameAddress(std::string_view a, std::string_view b) {
    const auto pa = ParseFtnAddress(a), pb = ParseFtnAddress(b);
    return pa && pb && pa->SameBoard(*pb);
}

// The winner must be set before this is called: it is read without a check.
Outgoing ResultTo(const LeagueState& s, const std::string& to) {
    Fields body;
    body.Put("winner", s.winner->name);
    body.Put("board", s.winner->board);
    body.Put("date", s.winner->date);
    return {Kind::Result, to, body, s.round};
}

Outgoing StandingTo(const LeagueState& s, const std::string& to) {
    Fields body;
    body.Put("boards", s.standing.boards);
    body.Put("attempts", s.standing.figures.attempts);
    body.Put("visits", s.standing.figures.visits);
    return {Kind::Standing, to, body, s.standing.round};
}

// Host: the round's winner is decided; every member hears of it.
void Decide(LeagueState& s, Winner winner, Effects& e) {
    // Stored before the loop because ResultTo takes the winner from the state.
    s.winner = winner;
    e.winner = winner;
    for (const Member& m : s.members) e.send.push_back(ResultTo(s, m.address));
}

// The sender must be a member, as FindMember's result is used unchecked; Receive ensures this by
// finding a key under the same m.from first.
Effects HostReceives(LeagueState& s, const Message& m, std::string_view today) {
    Member* member = s.FindMember(m.from);
    // Gaps are accepted, but nothing at or below the highest number applied is. After 5 and then
    // 7, a late 6 counts as a duplicate, so files have to be applied in sequence order.
    if (m.seq <= member->lastSeq) return Fated(Fate::Duplicate);
    Effects e;
    switch (m.kind) {
        case Kind::Join: e.send = CatchUp(s, member->address); break;
        case Kind::Claim: {
            // The board comes from the member record behind the verified key, not from the message
            // body, so a member can claim only for itself.
            const Winner claim{m.body.Get("winner"), member->address, m.body.Get("date")};
            if (m.round != s.round) {
                e.notes.push_back("League: the claim of " + claim.Label() + " for round " +
                                  std::to_string(m.round) + " came after that round ended");
            } else if (s.winner) {
                e.notes.push_back("League: the claim of " + claim.Label() +
                                  " came second; the winner is " + s.winner->Label());
                // The member may have missed the result: it hears it again.
                e.send.push_back(ResultTo(s, member->address));
            } else {
                Decide(s, claim, e);
            }
            break;
        }
        case Kind::Stats:
            // Figures are running totals for the round, so they replace the earlier ones: attempts
            // of 30 and then 45 leave 45, not 75. Figures for another round are dropped, yet the
            // file's number is still recorded below.
            if (m.round == s.round) {
                member->figuresRound = m.round;
                member->figures = {Bounded(m.body.GetNumber("attempts")),
                                   Bounded(m.body.GetNumber("visits"))};
            }
            break;
        case Kind::Leave: {
            // A copy, because erase_if shifts the elements that the member pointer and its address
            // live in.
            const std::string gone = member->address;
            std::erase_if(s.members, [&](const Member& x) { return x.address == gone; });
            e.notes.push_back("League: " + gone + " left the league");
            // Returns here rather than breaking: member no longer points at the sender's record,
            // and the lines after the switch write through it.
            return e;
        }
        default:
            return Refuse("League: a " + std::string(KindName(m.kind)) + " file from member " +
                          m.from + " was refused: only the host sends those");
    }
    member->lastSeq = m.seq;
    member->lastWord = std::string(today);
    return e;
}

Effects MemberReceives(LeagueState& s, const Message& m, std::string_view today) {
    if (m.seq <= s.hostLastSeq) return Fated(Fate::Duplicate);
    Effects e;
    switch (m.kind) {
        case Kind::Round:
            if (m.round <= s.round) {
                // Breaks instead of returning, so the host's sequence number still moves forward
                // although the round is already known.
                e.fate = Fate::Duplicate;
            } else {
                // Has to run before claimedBy and winner are cleared below, or the pending crack
                // would be lost without a trace.
                if (!s.claimedBy.empty() && !s.winner) {
                    e.undecidedCrack = s.claimedBy;
                    e.notes.push_back("League: round " + std::to_string(m.round) +
                                      " began before the host decided the claim of " + s.claimedBy +
                                      " of " + s.self);
                }
                s.round = m.round;
                s.terms = GetTerms(m.body);
                s.winner.reset();
                s.claimedBy.clear();
                // With no figures on record as sent, the next Report sends this round's figures
                // whatever they are, even if they equal the last round's.
                s.sentFigures.reset();
                s.standing = {};
                e.adopt = s.terms;
            }
            break;
        case Kind::Result:
        case Kind::Standing:
            // Returns without recording the number, so the file can still be applied later. If
            // number 5 is a result for round 3 while this board is in round 2, it waits; once
            // number 4 brings round 3, number 5 is still above hostLastSeq and is taken.
            if (m.round > s.round) return Fated(Fate::Wait);
            if (m.round < s.round) {
                e.fate = Fate::Duplicate;
            } else if (m.kind == Kind::Result) {
                const Winner w{m.body.Get("winner"), m.body.Get("board"), m.body.Get("date")};
                // An unset winner never equals w, so the first result is taken. The host may
                // repeat a result to a member whose claim came second, and the repeat ends here
                // without naming the winner again.
                if (s.winner == w) {
                    e.fate = Fate::Duplicate;
                } else {
                    s.winner = w;
                    e.winner = w;
                }
            } else {
                s.standing = {m.round,
                              m.body.GetNumber("boards"),
                              {m.body.GetNumber("attempts"), m.body.GetNumber("visits")}};
                // The bulletins of a cracked round list the standing: written again.
                if (s.winner) e.winner = s.winner;
            }
            break;
        default:
            return Refuse("League: a " + std::string(KindName(m.kind)) +
                          " file from the host was refused: only members send those");
    }
    s.hostLastSeq = m.seq;
    s.hostLastWord = std::string(today);
    return e;
}

}  // namespace

// The pointer leads into the members vector, so adding or removing a member may invalidate it.
// Returns null when no address matches.
Member* LeagueState::FindMember(std::string_view address) {
    for (Member& m : members) {
        if (SameAddress(m.address, address)) return &m;
    }
    return nullptr;
}

// These keys serve both Round messages and the saved state, so renaming one affects files between
// boards as well as league.dat. FormatState must avoid them for its own fields, which is why the
// winner's date goes under winner-date.
void PutTerms(Fields& body, const RoundTerms& t) {
    for (int i = 0; i < 4; ++i) body.Put("c" + std::to_string(i + 1), t.combination[i]);
    body.Put("high", t.highNumber);
    for (int i = 0; i < kPrizeLines; ++i)
        body.Put("prize" + std::to_string(i + 1), t.prizeLines[i]);
    body.Put("attempts", t.attemptsPerVisit);
    body.Put("visits", t.visitsPerDay);
    body.Put("date", t.date);
}

RoundTerms GetTerms(const Fields& body) {
    RoundTerms t;
    // Clamped before narrowing: 5,000,000,000 becomes 2,147,483,647, where a plain cast would wrap
    // it to 705,032,704.
    const auto n32 = [&](const std::string& key) {
        return static_cast<int32_t>(std::clamp<int64_t>(body.GetNumber(key), INT32_MIN, INT32_MAX));
    };
    for (int i = 0; i < 4; ++i) t.combination[i] = n32("c" + std::to_string(i + 1));
    t.highNumber = n32("high");
    for (int i = 0; i < kPrizeLines; ++i)
        t.prizeLines[i] = body.Get("prize" + std::to_string(i + 1));
    t.attemptsPerVisit = n32("attempts");
    t.visitsPerDay = n32("visits");
    t.date = body.Get("date");
    return t;
}

Effects Receive(LeagueState& s, const Received& file, Signer& signer, std::string_view today) {
    const Message m = Cleaned(file.message);
    const std::string what = std::string(KindName(m.kind)) + " file from " + m.from;
    if (m.league != s.name) {
        return Refuse("League: a " + what + " was refused: it is for league \"" + m.league +
                      "\", this board is in \"" + s.name + "\"");
    }
    if (!SameAddress(m.to, s.self)) {
        return Refuse("League: a " + what + " was refused: it is addressed to " + m.to);
    }
    // Stays empty for an unknown sender, and the test below then refuses the file before any
    // signature is checked. A host looks among its members; a member accepts its host alone.
    std::string key;
    if (s.host) {
        if (const Member* member = s.FindMember(m.from)) key = member->publicKey;
    } else if (SameAddress(m.from, s.hostAddress)) {
        key = s.hostKey;
    }
    if (key.empty())
        return Refuse("League: a " + what + " was refused: it is no board of the league");
    if (!signer.Verify(file.signedBytes, file.signature, key)) {
        return Refuse("League: a " + what + " was refused: its signature is not that board's");
    }
    return s.host ? HostReceives(s, m, today) : MemberReceives(s, m, today);
}

Effects LocalCrack(LeagueState& s, std::string_view caller, std::string_view date) {
    Effects e;
    if (s.round == 0 || s.winner) return e;
    if (s.host) {
        Decide(s, Winner{std::string(caller), s.self, std::string(date)}, e);
    } else if (s.claimedBy.empty()) {
        // Marks the claim as made, so a second crack in the same round sends nothing. The winner
        // stays unset until the host's result arrives; the next round clears the mark.
        s.claimedBy = std::string(caller);
        Fields body;
        body.Put("winner", caller);
        body.Put("date", date);
        e.send.push_back({Kind::Claim, s.hostAddress, body, s.round});
    }
    return e;
}

Effects StartRound(LeagueState& s, const RoundTerms& terms, const Figures& totals) {
    Effects e;
    s.round += 1;
    s.terms = terms;
    s.winner.reset();
    // Figures are counted from here: with totals of 500 attempts now and 530 later, the host's own
    // figure for the round is 30.
    s.base = totals;
    // figuresRound keeps its old value, so Report leaves a member's figures out until a Stats file
    // for the new round arrives.
    for (Member& m : s.members) m.figures = {};
    s.standing = {s.round, static_cast<int64_t>(s.members.size()) + 1, {}};
    s.sentStanding.reset();
    for (const Member& m : s.members) {
        Fields body;
        PutTerms(body, terms);
        e.send.push_back({Kind::Round, m.address, body, s.round});
    }
    return e;
}

Figures RoundFigures(LeagueState& s, const Figures& totals) {
    // Totals below the base mean the statistics were reset. With a base of 500 and 80, totals of
    // 20 and 3 clear the base and give 20 and 3. Either figure falling clears both, and the
    // changed base has to be saved with the state.
    if (totals.attempts < s.base.attempts || totals.visits < s.base.visits) s.base = {};
    return {Bounded(totals.attempts - s.base.attempts), Bounded(totals.visits - s.base.visits)};
}

Effects Report(LeagueState& s, const Figures& totals) {
    Effects e;
    if (s.round == 0) return e;
    const Figures own = RoundFigures(s, totals);
    if (!s.host) {
        // Unset sentFigures differ from any value, so the first report of a round goes out even
        // when both figures are zero.
        if (s.sentFigures != own) {
            Fields body;
            body.Put("attempts", own.attempts);
            body.Put("visits", own.visits);
            e.send.push_back({Kind::Stats, s.hostAddress, body, s.round});
            s.sentFigures = own;
        }
        return e;
    }
    // Boards counts every member plus the host, including those that have not reported. With three
    // members, two reporting 10 and 5 attempts, and 20 of the host's own, the standing shows 4
    // boards and 35 attempts.
    Standing standing{s.round, static_cast<int64_t>(s.members.size()) + 1, own};
    for (const Member& m : s.members) {
        if (m.figuresRound != s.round) continue;
        standing.figures.attempts = Bounded(standing.figures.attempts + m.figures.attempts);
        standing.figures.visits = Bounded(standing.figures.visits + m.figures.visits);
    }
    s.standing = standing;
    if (s.sentStanding != standing) {
        for (const Member& m : s.members) e.send.push_back(StandingTo(s, m.address));
        s.sentStanding = standing;
        // Names the winner again so that the bulletins, which list the standing, are rewritten
        // with the new figures.
        if (s.winner) e.winner = s.winner;
    }
    return e;
}

std::vector<Outgoing> CatchUp(const LeagueState& s, const std::string& to) {
    std::vector<Outgoing> out;
    if (s.round == 0) return out;
    Fields body;
    PutTerms(body, s.terms);
    // The round goes first: a member leaves a result or standing waiting while its round is still
    // unknown there.
    out.push_back({Kind::Round, to, body, s.round});
    if (s.winner) out.push_back(ResultTo(s, to));
    if (s.standing.round == s.round) out.push_back(StandingTo(s, to));
    return out;
}

namespace {

void PutFigures(Fields& f, std::string_view key, const Figures& x) {
    f.Put(key, std::to_string(x.attempts) + " " + std::to_string(x.visits));
}

// Reads as far as it can instead of failing: "12" gives 12 and 0, "12 x" also gives 12 and 0, and
// "x 5" gives 0 and 0.
Figures GetFigures(const std::string& text) {
    Figures x;
    const size_t sp = text.find(' ');
    try {
        x.attempts = std::stoll(text.substr(0, sp));
        if (sp != std::string::npos) x.visits = std::stoll(text.substr(sp + 1));
    } catch (...) {
    }
    return x;
}

// Splits at each single space and keeps empty words: "a  b" gives three words and empty text gives
// one. Callers rely on the exact count to spot a malformed line.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t sp = text.find(' ', at);
        words.push_back(text.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
        if (sp == std::string::npos) break;
        at = sp + 1;
    }
    return words;
}

}  // namespace

std::string FormatState(const LeagueState& s) {
    Fields f;
    f.Put("league", s.name);
    f.Put("role", s.host ? "host" : "member");
    f.Put("self", s.self);
    f.Put("inbound", s.inbound);
    f.Put("outbound", s.outbound);
    f.Put("public-key", s.publicKey);
    f.Put("host", s.hostAddress);
    f.Put("host-key", s.hostKey);
    f.Put("host-last-seq", s.hostLastSeq);
    f.Put("host-last-word", s.hostLastWord);
    f.Put("next-seq", s.nextSeq);
    f.Put("round", s.round);
    PutTerms(f, s.terms);
    if (s.winner) {
        f.Put("winner", s.winner->name);
        f.Put("winner-board", s.winner->board);
        f.Put("winner-date", s.winner->date);
    }
    f.Put("claimed-by", s.claimedBy);
    PutFigures(f, "base", s.base);
    // Written only when set, so that after loading, nothing sent yet remains distinct from zeros
    // sent.
    if (s.sentFigures) PutFigures(f, "sent-figures", *s.sentFigures);
    f.Put("standing", std::to_string(s.standing.round) + " " + std::to_string(s.standing.boards) +
                          " " + std::to_string(s.standing.figures.attempts) + " " +
                          std::to_string(s.standing.figures.visits));
    if (s.sentStanding) {
        f.Put("sent-standing", std::to_string(s.sentStanding->round) + " " +
                                   std::to_string(s.sentStanding->boards) + " " +
                                   std::to_string(s.sentStanding->figures.attempts) + " " +
                                   std::to_string(s.sentStanding->figures.visits));
    }
    for (const Member& m : s.members) {
        // Seven words parted by single spaces, in the order ParseState reads them. An address or
        // key containing a space would change the count and make the whole state unreadable; "-"
        // stands for an empty last word.
        f.Put("member",
              m.address + " " + m.publicKey + " " + std::to_string(m.lastSeq) + " " +
                  std::to_string(m.figuresRound) + " " + std::to_string(m.figures.attempts) + " " +
                  std::to_string(m.figures.visits) + " " + (m.lastWord.empty() ? "-" : m.lastWord));
    }
    for (const std::string& p : s.pending) f.Put("pending", p);
    for (const std::string& n : s.noted) f.Put("noted", n);
    for (const auto& [name, since] : s.unread) f.Put("unread", name + " " + std::to_string(since));
    return std::string(kMessageMagic) + " state\n" + f.Format();
}

std::optional<LeagueState> ParseState(std::string_view bytes) {
    const std::string magic = std::string(kMessageMagic) + " state\n";
    if (bytes.substr(0, magic.size()) != magic) return std::nullopt;
    const auto parsed = Fields::Parse(bytes.substr(magic.size()));
    if (!parsed) return std::nullopt;
    const Fields& f = *parsed;
    LeagueState s;
    s.name = f.Get("league");
    s.host = f.Get("role") == "host";
    s.self = f.Get("self");
    s.inbound = f.Get("inbound");
    s.outbound = f.Get("outbound");
    s.publicKey = f.Get("public-key");
    s.hostAddress = f.Get("host");
    s.hostKey = f.Get("host-key");
    s.hostLastSeq = f.GetNumber("host-last-seq");
    s.hostLastWord = f.Get("host-last-word");
    s.nextSeq = f.GetNumber("next-seq", 1);
    s.round = f.GetNumber("round");
    s.terms = GetTerms(f);
    if (f.Has("winner"))
        s.winner = Winner{f.Get("winner"), f.Get("winner-board"), f.Get("winner-date")};
    s.claimedBy = f.Get("claimed-by");
    s.base = GetFigures(f.Get("base", "0 0"));
    if (f.Has("sent-figures")) s.sentFigures = GetFigures(f.Get("sent-figures"));
    // Anything but four readable numbers yields an all-zero standing, whose round 0 matches no
    // started round.
    const auto standing = [](const std::string& text) {
        const std::vector<std::string> w = Words(text);
        Standing st;
        try {
            if (w.size() == 4) {
                st = {std::stoll(w[0]), std::stoll(w[1]), {std::stoll(w[2]), std::stoll(w[3])}};
            }
        } catch (...) {
        }
        return st;
    };
    s.standing = standing(f.Get("standing"));
    if (f.Has("sent-standing")) s.sentStanding = standing(f.Get("sent-standing"));
    for (const std::string& text : f.All("member")) {
        const std::vector<std::string> w = Words(text);
        // A damaged member line fails the whole load, since skipping it would drop a board
        // together with its key and sequence number.
        if (w.size() != 7) return std::nullopt;
        Member m;
        m.address = w[0];
        m.publicKey = w[1];
        try {
            m.lastSeq = std::stoll(w[2]);
            m.figuresRound = std::stoll(w[3]);
            m.figures = {std::stoll(w[4]), std::stoll(w[5])};
        } catch (...) {
            return std::nullopt;
        }
        m.lastWord = w[6] == "-" ? "" : w[6];
        s.members.push_back(m);
    }
    s.pending = f.All("pending");
    s.noted = f.All("noted");
    for (const std::string& text : f.All("unread")) {
        const std::vector<std::string> w = Words(text);
        // Unlike a member line, a malformed entry here is simply dropped; only the time the file
        // was first seen is lost.
        if (w.size() != 2) continue;
        try {
            s.unread.emplace_back(w[0], std::stoll(w[1]));
        } catch (...) {
        }
    }
    // Receive compares every file with these two fields, so a state lacking either is rejected as
    // damaged.
    if (s.name.empty() || s.self.empty()) return std::nullopt;
    return s;
}

}  // namespace quandrix::league
