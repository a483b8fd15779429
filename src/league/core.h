// The league's rules, pure: what a board keeps (LeagueState), what a message that
// arrives does to it (Receive), the host's decision on claims (the first claim of the
// round to reach the host wins; the host's own crack counts at its own moment), the
// round the host's reset starts, the figures each board reports and the standing the
// host sends back. Nothing here touches a file: the results say what the caller of these
// functions must write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "league/message.h"

namespace quandrix::league {

inline constexpr int kPrizeLines = 7;
// A prize line is at most this long, as the setup program takes it.
inline constexpr size_t kLongestPrizeLine = 45;
// A date as the game writes it, mm-dd-yyyy.
inline constexpr size_t kLongestDate = 10;
// Figures a file brings (attempts, visits, boards) are bounded to what the game's
// statistics and screens hold: no number above 999,999,999.
inline constexpr int64_t kMostFigure = 999'999'999;

// What a round sets on every board.
struct RoundTerms {
    std::array<int32_t, 4> combination{};
    int32_t highNumber = 0;
    std::array<std::string, kPrizeLines> prizeLines;
    int32_t attemptsPerVisit = 0;
    int32_t visitsPerDay = 0;
    std::string date;  // the host's reset date, mm-dd-yyyy
    friend bool operator==(const RoundTerms&, const RoundTerms&) = default;
};

struct Winner {
    std::string name;   // the caller
    std::string board;  // the board's address
    std::string date;
    // As the game names a league winner: "Jane Doe of 21:1/101@fsxnet".
    std::string Label() const { return name + " of " + board; }
    friend bool operator==(const Winner&, const Winner&) = default;
};

// A board's figures for the round: attempts made and games played.
struct Figures {
    int64_t attempts = 0;
    int64_t visits = 0;
    friend bool operator==(const Figures&, const Figures&) = default;
};

struct Standing {
    int64_t round = 0;
    int64_t boards = 0;
    Figures figures;
    friend bool operator==(const Standing&, const Standing&) = default;
};

// A member as the host knows it.
struct Member {
    std::string address;
    std::string publicKey;
    int64_t lastSeq = 0;   // the highest sequence number applied from it
    std::string lastWord;  // date of its last file
    int64_t figuresRound = 0;
    Figures figures;
};

struct LeagueState {
    std::string name;
    bool host = false;
    std::string self;  // this board's address
    std::string inbound;
    std::string outbound;
    std::string publicKey;  // this board's
    std::string hostAddress;
    std::string hostKey;
    int64_t hostLastSeq = 0;   // member: the highest sequence number applied from the host
    std::string hostLastWord;  // member: date of the host's last file
    int64_t nextSeq = 1;       // of this board's next file
    int64_t round = 0;         // 0: no round started yet
    RoundTerms terms;
    std::optional<Winner> winner;          // of the round, once the host decided
    std::string claimedBy;                 // member: this board's caller whose claim went out
    Figures base;                          // the game's totals when the round started here
    std::optional<Figures> sentFigures;    // member: last sent for this round
    Standing standing;                     // the host's last word on it
    std::optional<Standing> sentStanding;  // host: last sent
    std::vector<Member> members;           // host
    std::vector<std::string> pending;      // "address file": spool files not yet in a flow file
    // Inbound entries that were skipped and noted in the system log (noted once).
    std::vector<std::string> noted;
    // Inbound files that did not read as league files, with when they were first seen
    // (seconds): retried until they are old enough to be judged bad.
    std::vector<std::pair<std::string, int64_t>> unread;

    Member* FindMember(std::string_view address);
};

std::string FormatState(const LeagueState& state);
std::optional<LeagueState> ParseState(std::string_view bytes);

// A message the board must send (sequence numbers are given when it is written).
struct Outgoing {
    Kind kind;
    std::string to;
    Fields body;
    int64_t round;
};

// What applying a message, a crack or a reset asks of the board.
struct Effects {
    enum class Fate {
        Applied,    // done: remove the file
        Duplicate,  // delivered before, or late: changes nothing; remove the file
        Wait,       // belongs to a round not yet here: leave it in the inbound
        Refused,    // not signed by whom it claims, or not for this board: put aside, log
    };
    Fate fate = Fate::Applied;
    std::optional<RoundTerms> adopt;  // the game takes up this round
    // Member: this board's caller whose claim the host had not decided when the new
    // round began; the new round's log keeps the crack.
    std::optional<std::string> undecidedCrack;
    std::optional<Winner> winner;  // the game names this league winner
    std::vector<Outgoing> send;
    std::vector<std::string> notes;  // for the system log
};

// A file read from the inbound: checked (sender's key, league, addressee, sequence),
// then applied to state.
Effects Receive(LeagueState& state, const Received& file, Signer& signer, std::string_view today);

// This board's caller cracked the vault. Host: the league winner, unless a claim came
// first. Member: a claim to the host, once per round.
Effects LocalCrack(LeagueState& state, std::string_view caller, std::string_view date);

// Host: the sysop's reset starts round state.round + 1 with these terms for every board.
Effects StartRound(LeagueState& state, const RoundTerms& terms, const Figures& totals);

// After a TOSS has applied what came in: the member's figures when they changed, the
// host's standing when it changed. totals are the game's statistics now.
Effects Report(LeagueState& state, const Figures& totals);

// The board's figures for the round from the game's totals (a reset of the statistics in
// the middle of a round starts them again from zero).
Figures RoundFigures(LeagueState& state, const Figures& totals);

// Host: a new member, and the messages that bring a member up to date.
std::vector<Outgoing> CatchUp(const LeagueState& state, const std::string& to);

// Fields of the round terms in a message, and back.
void PutTerms(Fields& body, const RoundTerms& terms);
RoundTerms GetTerms(const Fields& body);

}  // namespace quandrix::league
