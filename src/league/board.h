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
#include <utility>
#include <vector>

#include "base/clock.h"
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

// No league file is longer than this (a round, the longest, is about a kilobyte): a
// longer one in the inbound is put aside unread.
inline constexpr uint64_t kLongestLeagueFile = 16 * 1024;
// A file in the inbound that is not a league file yet may be one a mailer is still
// writing: it is read again at later TOSSes, and put aside once it has been seen this
// long.
inline constexpr int64_t kUnreadableGraceSeconds = 10 * 60;
// A busy flag in the outbound older than this is stale whoever wrote it (binkd's own
// kill-old-bsy default); one whose owner (the process number written in it) is dead is
// stale at once.
inline constexpr int64_t kOldBusyFlagSeconds = 12 * 60 * 60;

// A busy flag in the way of a flow file: its path, and its owner's process number when
// it names one.
struct BusyFlag {
    std::filesystem::path path;
    std::optional<int64_t> owner;
    bool ownerAlive = false;
};

// What the game does for the league: its totals, taking up a round, naming the winner.
class GameSide {
public:
    virtual ~GameSide() = default;
    // attempts (missed ones and cracks) and games played, from stats.dat.
    virtual Figures Totals() = 0;
    // The new round's combination, bound, prize and limits, with a fresh log, visitor
    // list and maintenance date, as the sysop's reset writes them.
    virtual void AdoptRound(const RoundTerms& terms) = 0;
    // After AdoptRound: this board's caller cracked the round before it, but the new round
    // began before the host decided the claim. The new log keeps the crack.
    virtual void KeepUndecidedCrack(const std::string& caller) = 0;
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
    int skipped = 0;    // entries that could not be taken (not a file, not readable)
    int queued = 0;     // files written for the mailer
    int listedOut = 0;  // of which listed in a flow file now
};

class Board {
public:
    // The league of the game directory; nothing when it is in none. Throws Error when
    // league.dat is there but damaged.
    // The clock judges the age of busy flags and of inbound files.
    static std::optional<Board> Open(const std::filesystem::path& dir, FileSystem& files,
                                     Signer& signer, Clock& clock);
    // A new league.dat and league.key, and the spool the mailer reads (group may read
    // and remove its files). Throws Error.
    static Board Create(const std::filesystem::path& dir, FileSystem& files, Signer& signer,
                        Clock& clock, LeagueState state, const std::string& secretKey);

    // A board of this state that is not on disk (nothing is read or written), for the
    // places its files would go.
    static Board Probe(const std::filesystem::path& dir, FileSystem& files, Signer& signer,
                       Clock& clock, LeagueState state) {
        return Board(dir, files, signer, clock, std::move(state), "");
    }

    LeagueState& state() { return state_; }
    const LeagueState& state() const { return state_; }

    // Writes the messages into the spool (each with the next sequence number), saves the
    // state, and lists them in their flow files. Returns how many it wrote.
    int Send(const std::vector<Outgoing>& messages);
    // Lists the spool files not yet listed, each once: a line a killed TOSS wrote before
    // it could record it is not written again. A flow file the mailer holds busy is tried
    // again next time; a busy flag whose owner is dead, or that is old, is taken over.
    // Returns how many it listed.
    int ListPending();
    // The busy flags that hold back files not yet listed.
    std::vector<BusyFlag> FlagsInTheWay() const;
    void Save();
    // bytes signed with this board's secret key.
    std::string Sign(std::string_view bytes) { return signer_->Sign(bytes, secretKey_); }
    // The league files in the spool (not yet taken by the mailer), without temporaries.
    std::vector<std::string> Spooled() const;

    // Reads the inbound, applies each league file in sequence order, queues what goes
    // out and reports the figures. A file is removed only after what it changed is saved.
    // An entry that is not a regular file, or cannot be read or moved, is skipped (noted
    // in the log once); one longer than kLongestLeagueFile is put aside unread.
    TossReport Toss(GameSide& game, SystemLog& log);

    // Removes league.dat and league.key: the vault is the board's own again.
    void Leave();

    // The flow file for an address, from the outbound of this board's zone.
    std::filesystem::path FlowFile(const std::string& address) const;

private:
    Board(std::filesystem::path dir, FileSystem& files, Signer& signer, Clock& clock,
          LeagueState state, std::string secretKey);
    std::filesystem::path In(std::string_view name) const { return dir_ / name; }
    // A league file read from the inbound, to be applied.
    struct Arrived {
        std::filesystem::path path;
        Received file;
        std::string bytes;
        // Its arrival in the inbound: the time its inode last changed (the mailer's
        // rename into the inbound), not its modification time, which binkp mailers set to
        // the sender's.
        std::pair<int64_t, int64_t> when;
    };

    bool AppendToFlow(const std::string& address, const std::filesystem::path& file);
    // The busy flag of a flow file, taken (true) or held by the mailer (false).
    bool TakeBusyFlag(const std::filesystem::path& busy);
    // Removes the flags in the making (the flag's name, a dot, a process number) of
    // processes that are gone.
    void RemoveDeadFlagsInTheMaking(const std::filesystem::path& busy);
    // Removes the busy flag in the way when it is stale (its owner gone, or old) or finds
    // it gone: true when the flag may be tried again at once.
    bool TakeOverStaleFlag(const std::filesystem::path& busy, const std::filesystem::path& making);
    // What killed TOSSes left: temporaries of the state, the key and the spool, and
    // spool files written but never recorded as pending or listed.
    void RemoveLeftovers();
    // Removes the temporaries of the state, the key and the spool; returns the spool
    // files not pending.
    std::vector<std::filesystem::path> SpoolFilesUnrecorded();
    // Notes a skipped inbound entry in the log once (while it stays in the inbound).
    void NoteOnce(SystemLog& log, const std::string& name, const std::string& note);

    // The steps of Toss.
    void ClaimCutOffCrack(GameSide& game, SystemLog& log, const std::string& today,
                          TossReport& report);
    // The league files of the inbound, read; what is not one is skipped, waited for or
    // put aside, as the report counts.
    std::vector<Arrived> ReadInbound(SystemLog& log, int64_t now, TossReport& report);
    void Apply(const Arrived& arrived, GameSide& game, SystemLog& log, const std::string& today,
               TossReport& report);
    // Moves an inbound entry aside into league.bad/, noting why (bytes: what was read of
    // it, for a copy across file systems).
    void PutAside(const std::filesystem::path& path, const std::string& note,
                  const std::string* bytes, SystemLog& log, TossReport& report);

    std::filesystem::path dir_;
    FileSystem* files_;
    Signer* signer_;
    Clock* clock_;
    LeagueState state_;
    std::string secretKey_;
};

// The game's figures in effects applied to the game (round, winner) and to the system log.
void ApplyToGame(const Effects& effects, const LeagueState& state, GameSide& game, SystemLog& log);

}  // namespace quandrix::league
