/*
 * Carries out the sysop's LEAGUE words: founding, inviting, joining, processing mail, reporting
 * and leaving. RunLeagueWords builds a Words object, whose Run picks a method by verb and word
 * count; failures are thrown as Refusal or Error and become a message and exit code 1. The words
 * that change the league check their arguments first, then take the game's lock, then open or
 * create the Board that holds the league's state. The lock must be held from that opening to the
 * last write, since the game's nodes use the same directory.
 */
#include "league_words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "base/errors.h"
#include "dropfiles/values.h"
#include "game/data_files.h"
#include "game/league_game.h"
#include "league/address.h"
#include "league/board.h"
#include "league/invitation.h"

namespace quandrix {
namespace {

namespace fs = std::filesystem;
using league::Board;
using league::Fields;

// A failure the sysop reads: the words were wrong or a precondition does not hold.
struct Refusal {
    // Shown after the "quandrix LEAGUE: " prefix, so it reads as the rest of that line.
    std::string text;
};

const char* const kUsage =
    "usage: quandrix LEAGUE HOST <league-name> <address> <inbound> <outbound>\n"
    "       quandrix LEAGUE ADD <member-address>\n"
    "       quandrix LEAGUE JOIN <invitation> <address> <inbound> <outbound>\n"
    "       quandrix LEAGUE TOSS\n"
    "       quandrix LEAGUE STATUS\n"
    "       quandrix LEAGUE LEAVE";

// Throws instead of returning an empty value, so callers can use the result unchecked. Add also
// runs stored addresses through it to compare boards by their parts and not by their spelling.
league::FtnAddress Address(const std::string& text) {
    const auto a = league::ParseFtnAddress(text);
    if (!a) {
        throw Refusal{"\"" + text +
                      "\" is not an FTN address (zone:net/node, a point after a dot, the "
                      "domain after @: 21:1/100@fsxnet)"};
    }
    return *a;
}

std::string Directory(const std::string& text, const char* what) {
    std::error_code ec;
    const fs::file_status st = fs::status(text, ec);
    const std::string named = "the " + std::string(what) + " directory \"" + text + "\"";
    if (!fs::exists(st)) throw Refusal{named + " does not exist"};
    if (!fs::is_directory(st)) throw Refusal{named + " is not a directory"};
    // Stored in full, because a later run may start in another working directory: from /bbs,
    // "../mail/in" becomes "/mail/in".
    return fs::absolute(text).lexically_normal().string();
}

// What this user must be able to do in a directory, checked before anything is written,
// so that words refused for it leave nothing behind.
void RequireAccess(const fs::path& dir, int mode, const std::string& what) {
    if (::access(dir.c_str(), mode) == 0) return;
    // Kept at once, since building the message could change errno.
    const int err = errno;
    // Reading, writing and entering together give "list, write to"; writing and entering give
    // "write to". "enter" is named only when writing is not asked for.
    std::string may = (mode & R_OK) ? "list, " : "";
    may += (mode & W_OK) ? "write to" : "enter";
    throw Refusal{"this user (uid " + std::to_string(::geteuid()) + ") may not " + may + " " +
                  what + " \"" + dir.string() + "\" (" + ErrnoText(err) +
                  "); see doc/league.md for "
                  "the owners and modes the mailer and the door need"};
}

// The directory a flow file goes in, or the nearest one above it that exists (the
// directories between are made when the first file is listed).
fs::path NearestDirectory(fs::path path) {
    std::error_code ec;
    // With only /mail/out existing, /mail/out/a/b climbs to /mail/out. The root is its own parent,
    // which ends the climb there; a relative path can end empty.
    while (!path.empty() && !fs::is_directory(path, ec) && path != path.parent_path())
        path = path.parent_path();
    return path;
}

// Throws on a bad name. Join uses it as well, since there the name comes out of another board's
// file.
void LeagueName(const std::string& name) {
    bool ok = !name.empty() && name.size() <= 32;
    for (char c : name) {
        // isalnum is undefined for negative values, which a plain char above 127 can have, hence
        // the cast.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            ok = false;
    }
    if (!ok)
        throw Refusal{"\"" + name + "\" cannot be a league name (1 to 32 letters, digits, - _ .)"};
}

// Serves one command. It keeps references to the services it is given, so they must outlive it.
class Words {
public:
    Words(const fs::path& dir, FileSystem& files, Clock& clock, SystemLog& log, TextOut& out)
        : dir_(dir), files_(files), clock_(clock), log_(log), out_(out) {}

    int Run(const std::vector<std::string>& words) {
        // The verb may be typed in either case. The counts include it, so HOST with its four
        // arguments is 5; a known verb with a wrong count falls through to the usage text.
        const std::string verb = words.empty() ? "" : UpperAscii(words[0]);
        const size_t n = words.size();
        if (verb == "HOST" && n == 5) return Host(words[1], words[2], words[3], words[4]);
        if (verb == "ADD" && n == 2) return Add(words[1]);
        if (verb == "JOIN" && n == 5) return Join(words[1], words[2], words[3], words[4]);
        if (verb == "TOSS" && n == 1) return Toss();
        if (verb == "STATUS" && n == 1) return Status();
        if (verb == "LEAVE" && n == 1) return Leave();
        throw Refusal{std::string("these words are not understood\n") + kUsage};
    }

private:
    std::string Today() { return DateText(clock_.Now()); }
    // The game's lock, as the nodes and setup take it.
    std::unique_ptr<FileLock> Lock() {
        // The caller must keep the result in a named variable: the lock lasts as long as that
        // object. Declared before the Board, it is released after the Board is gone.
        return LockWithinLimit(files_, clock_, dir_ / kLockName, "the league words");
    }
    // Refused before the lock is taken, so that words that fail leave no trace.
    void RequireLeague() {
        // Only a quick look at the state file; Open decides again under the lock, as another
        // process may have left the league in between.
        if (!fs::exists(dir_ / league::kStateName))
            throw Refusal{"this game directory is in no league"};
    }

    // Everything HOST and JOIN need of the directories, before either writes a byte:
    // the game directory (league.dat, league.key, the spool), the inbound (files read and
    // removed) and the outbound where the flow file of `to` goes.
    void RequireDirectories(const league::LeagueState& s, const std::string& to) {
        // Creating or removing a file needs both write and enter permission on its directory. The
        // inbound is also listed, so it needs read permission too.
        RequireAccess(dir_, W_OK | X_OK, "the game directory");
        RequireAccess(s.inbound, R_OK | W_OK | X_OK, "the inbound directory");
        RequireAccess(s.outbound, W_OK | X_OK, "the outbound directory");
        // Host passes no address, as it has nobody to send to yet; Join passes the host's.
        if (to.empty()) return;
        // The league is not on disk yet, so the probe works from the state in memory to tell where
        // the flow file would go. Its directory may be missing, so the nearest existing one is
        // tested.
        Board probe = Board::Probe(dir_, files_, signer_, clock_, s);
        const fs::path flowDir = NearestDirectory(probe.FlowFile(to).parent_path());
        RequireAccess(flowDir, W_OK | X_OK, "the outbound directory");
    }

    Board Open() {
        auto board = Board::Open(dir_, files_, signer_, clock_);
        if (!board) throw Refusal{"this game directory is in no league"};
        return std::move(*board);
    }
    // Called with the lock held, so that no other process can create a league between this test
    // and Board::Create.
    void NotInLeague() {
        if (Board::Open(dir_, files_, signer_, clock_)) {
            throw Refusal{"this game directory is in a league already (LEAGUE LEAVE first)"};
        }
    }

    int Host(const std::string& name, const std::string& address, const std::string& inbound,
             const std::string& outbound) {
        LeagueName(name);
        const auto self = Address(address);
        league::LeagueState s;
        s.name = name;
        s.host = true;
        // The address is stored as the parser writes it, not as it was typed.
        s.self = self.Text();
        s.inbound = Directory(inbound, "inbound");
        s.outbound = Directory(outbound, "outbound");
        RequireDirectories(s, {});
        // All that can be refused about the words and directories is settled by now; only an
        // existing league can still stop it.
        const auto lock = Lock();
        NotInLeague();
        const league::KeyPair keys = signer_.NewKeyPair();
        s.publicKey = keys.publicKey;
        // A host is its own host, so these two fields repeat its own address and key.
        s.hostAddress = s.self;
        s.hostKey = keys.publicKey;
        // The secret key is passed beside the state and is not a part of it.
        Board::Create(dir_, files_, signer_, clock_, s, keys.secretKey);
        out_ << "This board (" << s.self << ") hosts the league \"" << name << "\".\n"
             << "Invite each member board with: quandrix LEAGUE ADD <member-address>\n";
        return 0;
    }

    int Add(const std::string& address) {
        const auto member = Address(address);
        RequireLeague();
        const auto lock = Lock();
        Board board = Open();
        league::LeagueState& s = board.state();
        if (!s.host) throw Refusal{"only the league's host invites boards; this board is a member"};
        const auto self = Address(s.self);
        if (member.SameBoard(self)) throw Refusal{member.Text() + " is this board, the host"};
        // Domains are compared only when both sides give one: 21:1/100 without a domain suits a
        // host in any network.
        if (!member.domain.empty() && !self.domain.empty() && member.domain != self.domain) {
            throw Refusal{member.Text() + " is in another network than the host (" + self.domain +
                          ")"};
        }
        RequireAccess(dir_, W_OK | X_OK, "the game directory");
        // The host makes the pair for the member. The member list keeps only the public half; the
        // secret half leaves in the invitation.
        const league::KeyPair keys = signer_.NewKeyPair();
        // A board invited again gets a new key: its old invitation no longer works.
        std::erase_if(s.members, [&](const league::Member& m) {
            return Address(m.address).SameBoard(member);
        });
        s.members.push_back({member.Text(), keys.publicKey, 0, "", 0, {}});

        Fields f;
        f.Put("league", s.name);
        f.Put("host", s.self);
        f.Put("host-key", s.publicKey);
        f.Put("member", member.Text());
        f.Put("member-key", keys.publicKey);
        f.Put("member-secret-key", keys.secretKey);
        // The signature covers these exact bytes, the magic line included. The "sig=" line is
        // added after signing and is not covered, so nothing may alter the text in between.
        const std::string bytes = std::string(league::kInvitationMagic) + "\n" + f.Format();
        const std::string signature = board.Sign(bytes);
        // The address's punctuation cannot all stand in a file name: 21:1/100.5 gives
        // league-invite-21-1-100-5.qxi, and without a point the last number is left out.
        std::string fileName = "league-invite-" + std::to_string(member.zone) + "-" +
                               std::to_string(member.net) + "-" + std::to_string(member.node);
        if (member.point != 0) fileName += "-" + std::to_string(member.point);
        const fs::path path = dir_ / (fileName + ".qxi");
        // It holds the member's secret key: readable by the sysop only.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) ThrowErrno(errno, "cannot create " + path.string());
        ::fchmod(fd, 0600);
        ::close(fd);
        // Written before the state is saved: if this throws, the member list on disk still has the
        // old key and an earlier invitation stays valid.
        files_.ReplaceAtomically(path, bytes + "sig=" + signature + "\n");
        board.Save();
        out_ << "Invitation for " << member.Text() << " to the league \"" << s.name << "\".\n"
             << "Give it to that board's sysop privately (it holds the board's secret key):\n"
             << path.string() << "\n";
        return 0;
    }

    int Join(const std::string& invitation, const std::string& address, const std::string& inbound,
             const std::string& outbound) {
        const auto self = Address(address);
        std::string bytes;
        try {
            // A read error is turned into a Refusal so that the message says which file was meant.
            bytes = files_.ReadWhole(invitation);
        } catch (const Error& e) {
            throw Refusal{"the invitation cannot be read: " + std::string(e.what())};
        }
        const auto parsed = league::ParseInvitation(bytes);
        // The key comes from the invitation itself, so the check shows that the holder of that key
        // signed these bytes. A file that does not parse is refused before its fields are touched.
        if (!parsed || !signer_.Verify(parsed->signedBytes, parsed->signature,
                                       parsed->fields.Get("host-key"))) {
            throw Refusal{"\"" + invitation + "\" is not an invitation signed by a league's host"};
        }
        const Fields* f = &parsed->fields;
        // The address typed must be the board invited, so an invitation given to the wrong sysop
        // stops here.
        const auto invited = league::ParseFtnAddress(f->Get("member"));
        if (!invited || !invited->SameBoard(self)) {
            throw Refusal{"the invitation is for " + f->Get("member") + ", not for " + self.Text()};
        }
        league::LeagueState s;
        s.name = f->Get("league");
        s.host = false;
        // Takes the invitation's spelling, so this board calls itself by the address the host has
        // listed.
        s.self = invited->Text();
        s.inbound = Directory(inbound, "inbound");
        s.outbound = Directory(outbound, "outbound");
        s.publicKey = f->Get("member-key");
        s.hostAddress = f->Get("host");
        s.hostKey = f->Get("host-key");
        // Must come before RequireDirectories, which uses this address to find the flow file.
        if (!league::ParseFtnAddress(s.hostAddress))
            throw Refusal{"the invitation names no host address"};
        LeagueName(s.name);
        RequireDirectories(s, s.hostAddress);
        const auto lock = Lock();
        NotInLeague();
        Board board = Board::Create(dir_, files_, signer_, clock_, s, f->Get("member-secret-key"));
        // The state has to exist first, because the hello is sent through the board just created.
        board.Send({{league::Kind::Join, s.hostAddress, {}, 0}});
        out_ << "This board (" << s.self << ") joined the league \"" << s.name << "\" of "
             << s.hostAddress << ".\n"
             << "Its hello waits in the outbound; the host's round arrives with the next mail.\n";
        return 0;
    }

    // Takes the lock because applying mail changes the game's files as well as the league's.
    int Toss() {
        RequireLeague();
        const auto lock = Lock();
        Board board = Open();
        // Done under the lock, when no other holder of it can be in the middle of a save.
        RemoveSaveLeftovers(dir_, files_);
        LeagueGameFiles game(dir_, files_, clock_, log_);
        const league::TossReport r = board.Toss(game, log_);
        out_ << "League \"" << board.state().name << "\": " << r.applied << " applied, "
             << r.duplicates << " already known, " << r.waiting << " waiting, " << r.refused
             << " refused; " << r.queued << " queued to go out.\n";
        return 0;
    }

    // Takes no lock, so it answers while a node is holding the game. Outside a league, Open
    // refuses.
    int Status() {
        Board board = Open();
        const league::LeagueState& s = board.state();
        out_ << "League \"" << s.name << "\"\n";
        out_ << "This board: " << s.self << (s.host ? " (host)" : " (member)") << "\n";
        // Left out for a host, whose host address is its own.
        if (!s.host) {
            out_ << "Host: " << s.hostAddress << ", last word "
                 << (s.hostLastWord.empty() ? "none yet" : s.hostLastWord) << "\n";
        }
        out_ << "Round: "
             << (s.round == 0 ? std::string("none started yet") : std::to_string(s.round)) << "\n";
        // Round 0 means that none has started, so there can be no winner to speak of.
        if (s.round > 0) {
            out_ << "Winner: "
                 << (s.winner ? s.winner->Label() + " on " + s.winner->date
                              : std::string("none yet"))
                 << "\n";
        }
        if (s.standing.round > 0) out_ << StandingText(s.name, s.standing) << "\n";
        for (const league::Member& m : s.members) {
            out_ << "Member " << m.address << ": last word "
                 << (m.lastWord.empty() ? "none yet" : m.lastWord) << "\n";
        }
        const std::vector<std::string> spooled = board.Spooled();
        out_ << "Waiting to go out: " << spooled.size() << " file"
             << (spooled.size() == 1 ? "" : "s");
        if (!s.pending.empty()) out_ << " (" << s.pending.size() << " not yet in a flow file)";
        out_ << "\n";
        for (const league::BusyFlag& flag : board.FlagsInTheWay()) {
            out_ << "In the way: the busy flag " << flag.path.string();
            // Three cases in this order, as the owner may be read only once it is known to be
            // there: no owner (age decides), a living process (left alone) and a dead one (taken
            // over).
            if (!flag.owner) {
                out_ << " names no owner; it is taken over once it is "
                     << league::kOldBusyFlagSeconds / 3600 << " hours old\n";
            } else if (flag.ownerAlive) {
                out_ << " of process " << *flag.owner << ", which is running (a mail session)\n";
            } else {
                out_ << " of process " << *flag.owner
                     << ", which is gone; the next TOSS takes it over\n";
            }
        }
        return 0;
    }

    int Leave() {
        RequireLeague();
        const auto lock = Lock();
        Board board = Open();
        // Only a member has someone to tell. The message needs the host's address and the round
        // from the state, so it goes before board.Leave().
        if (!board.state().host)
            board.Send({{league::Kind::Leave, board.state().hostAddress, {}, board.state().round}});
        // Copied first, so the report does not depend on what leaving does to the state.
        const std::string name = board.state().name;
        board.Leave();
        out_ << "This board left the league \"" << name << "\"; its vault is its own again.\n";
        return 0;
    }

    fs::path dir_;
    FileSystem& files_;
    Clock& clock_;
    SystemLog& log_;
    TextOut& out_;
    league::SodiumSigner signer_;
};

}  // namespace

// Writes straight to the descriptor without a buffer, so output and error text appear in the order
// they were produced. A partial write drops what was taken from the front and goes on with the
// rest.
TextOut& TextOut::operator<<(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // nobody reads: the words' effect stands, their report is lost
        text.remove_prefix(static_cast<size_t>(n));
    }
    return *this;
}

// Returns 0 or 1. The Words object and a lock taken by its methods are gone before a handler runs,
// so the game is free again while the message is printed. Exceptions other than these two kinds
// pass through to the caller.
int RunLeagueWords(const std::vector<std::string>& words, const fs::path& dir, FileSystem& files,
                   Clock& clock, SystemLog& log, TextOut& out, TextOut& err) {
    try {
        Words w(dir, files, clock, log, out);
        return w.Run(words);
    } catch (const Refusal& r) {
        err << "quandrix LEAGUE: " << r.text << "\n";
    } catch (const Error& e) {
        err << "quandrix LEAGUE: " << e.what() << "\n";
        // Added only for an Error during TOSS; a Refusal comes from wrong words or a missing
        // league, before any mail is handled.
        if (!words.empty() && UpperAscii(words[0]) == "TOSS") {
            err << "Nothing received was lost: what was not applied stays in the inbound.\n";
        }
    }
    return 1;
}

}  // namespace quandrix
