// A board's league on disk, in the game directory: league.dat (the state, saved whole and
// atomically), league.key (this board's secret key, readable by its owner only), the
// spool league.out/ (files waiting for the mailer, listed in the Binkley-style flow file
// of the address they go to) and league.bad/ (refused files, kept for the sysop). The
// inbound is read for the league's own files only (qx + 16 hex digits, see
// IsLeagueFileName); everything else there is the mailer's and stays.
//
// Every function here is called under the game's lock (qd.lck), so TOSS, visits and
// setup never interleave their changes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drivers/file_system.h"
#include "drivers/system_log.h"
#include "league/core.h"

namespace quandrix::league {

inline constexpr std::string_view kStateName = "league.dat";
inline constexpr std::string_view kKeyName = "league.key";
inline constexpr std::string_view kSpoolName = "league.out";
inline constexpr std::string_view kRefusedName = "league.bad";

// Whether a name in the inbound is one of the league's files: "qx", 16 hex digits, then
// anything (a mailer may change the extension of a file whose name it already has).
bool IsLeagueFileName(std::string_view name);

// What the game does for the league: its totals, taking up a round, naming the winner.
class GameSide {
public:
    virtual ~GameSide() = default;
    // attempts (missed ones and cracks) and games played, from stats.dat.
    virtual Figures Totals() = 0;
    // The new round's combination, bound, prize and limits, with a fresh log, visitor
    // list and maintenance date, as the sysop's reset writes them.
    virtual void AdoptRound(const RoundTerms& terms) = 0;
    // The vault cracked for the whole league by winner; both bulletins name them and
    // list the standing. A crack of this board's own that came second stays in its log.
    virtual void NameWinner(const Winner& winner, const Standing& standing) = 0;
    // The caller of this board who cracked the vault in this round, when one did.
    virtual std::optional<std::string> LocalWinner(const std::string& selfAddress) = 0;
};

// What one TOSS did, for its report.
struct TossReport {
    int applied = 0;
    int duplicates = 0;
    int waiting = 0;
    int refused = 0;
    int queued = 0;     // files written for the mailer
    int listedOut = 0;  // of which listed in a flow file now
};

class Board {
public:
    // The league of the game directory; nothing when it is in none. Throws Error when
    // league.dat is there but damaged.
    static std::optional<Board> Open(const std::filesystem::path& dir, FileSystem& files,
                                     Signer& signer);
    // A new league.dat and league.key. Throws Error.
    static Board Create(const std::filesystem::path& dir, FileSystem& files, Signer& signer,
                        LeagueState state, const std::string& secretKey);

    LeagueState& state() { return state_; }
    const LeagueState& state() const { return state_; }

    // Writes the messages into the spool (each with the next sequence number), saves the
    // state, and lists them in their flow files. Returns how many it wrote.
    int Send(const std::vector<Outgoing>& messages);
    // Lists the spool files not yet listed; a flow file the mailer holds busy is tried
    // again next time. Returns how many it listed.
    int ListPending();
    void Save();
    // bytes signed with this board's secret key.
    std::string Sign(std::string_view bytes) { return signer_->Sign(bytes, secretKey_); }
    // The files in the spool (not yet taken by the mailer).
    std::vector<std::string> Spooled() const;

    // Reads the inbound, applies each league file in sequence order, queues what goes
    // out and reports the figures. A file is removed only after what it changed is saved.
    TossReport Toss(GameSide& game, SystemLog& log, const std::string& today);

    // Removes league.dat and league.key: the vault is the board's own again.
    void Leave();

    // The flow file for an address, from the outbound of this board's zone.
    std::filesystem::path FlowFile(const std::string& address) const;

private:
    Board(std::filesystem::path dir, FileSystem& files, Signer& signer, LeagueState state,
          std::string secretKey);
    std::filesystem::path In(std::string_view name) const { return dir_ / name; }
    bool AppendToFlow(const std::string& address, const std::filesystem::path& file);

    std::filesystem::path dir_;
    FileSystem* files_;
    Signer* signer_;
    LeagueState state_;
    std::string secretKey_;
};

// The game's figures in effects applied to the game (round, winner) and to the system log.
void ApplyToGame(const Effects& effects, const LeagueState& state, GameSide& game, SystemLog& log);

}  // namespace quandrix::league
