#include "league/board.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>

#include "base/errors.h"
#include "drivers/system.h"
#include "drivers/system_clock.h"
#include "league/address.h"

namespace quandrix::league {
namespace {

namespace fs = std::filesystem;

// The system's reason a call failed, in words (what the error says where it has none).
std::string Why(const Error& e) { return e.reason().empty() ? e.what() : e.reason(); }

// The failure said as what was being done, with the system's reason.
[[noreturn]] void Reword(const std::string& what, const Error& e) {
    if (e.reason().empty()) throw e;
    throw Error(e.code(), what + ": " + e.reason(), e.reason(), e.line());
}

// Whether an entry is there (one that cannot be looked at counts as none).
bool Exists(FileSystem& files, const fs::path& path, LinkRule rule = LinkRule::Own) {
    try {
        return files.StatusOf(path, rule).has_value();
    } catch (const Error&) {
        return false;
    }
}

// Removes an entry where it can: what stays is taken for a leftover by a later look.
void RemoveIfPossible(FileSystem& files, const fs::path& path) {
    try {
        files.Remove(path);
    } catch (const Error&) {
    }
}

// What an entry of the inbound turned out to be, judged by its own status and by its size
// before a byte of it is read: a link is never followed, a FIFO never opened for long.
struct InboundEntry {
    enum class Kind { League, Gone, NotAFile, TooLong, Unreadable } kind = Kind::Gone;
    std::string bytes;  // League: the whole file
    uint64_t size = 0;
    std::string reason;  // Unreadable: why
    std::pair<int64_t, int64_t> changed{0, 0};
};

InboundEntry ReadInboundEntry(FileSystem& files, const fs::path& path) {
    using Kind = InboundEntry::Kind;
    InboundEntry e;
    std::optional<EntryStatus> status;
    try {
        status = files.StatusOf(path);
    } catch (const Error& err) {
        e.kind = Kind::Unreadable;
        e.reason = Why(err);
        return e;
    }
    if (!status) return e;  // gone
    e.size = status->size;
    if (status->kind != EntryKind::File) {
        e.kind = Kind::NotAFile;
        return e;
    }
    if (e.size > kLongestLeagueFile) {
        e.kind = Kind::TooLong;
        return e;
    }
    BoundedRead read;
    try {
        read = files.ReadUpTo(path, kLongestLeagueFile);
    } catch (const Error& err) {
        e.kind = err.code() == ErrorCode::FileNotFound          ? Kind::Gone
                 : err.code() == ErrorCode::PathFileAccessError ? Kind::NotAFile
                                                                : Kind::Unreadable;
        e.reason = Why(err);
        return e;
    }
    e.changed = read.status.changed;
    e.size = read.bytes.size();
    if (e.size > kLongestLeagueFile) {
        e.kind = Kind::TooLong;
        return e;
    }
    e.kind = Kind::League;
    e.bytes = std::move(read.bytes);
    return e;
}

// The process number a busy flag names, written as BSO tools write it (decimal, blanks
// around it allowed); nothing for an empty flag or one that names none.
std::optional<int64_t> FlagOwner(FileSystem& files, const fs::path& busy) {
    std::string text;
    try {
        text = files.ReadUpTo(busy, 62).bytes;
    } catch (const Error&) {
        return std::nullopt;
    }
    std::string_view view(text);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front())))
        view.remove_prefix(1);
    int64_t pid = 0;
    size_t digits = 0;
    while (digits < view.size() && digits < 10 &&
           std::isdigit(static_cast<unsigned char>(view[digits]))) {
        pid = pid * 10 + (view[digits] - '0');
        ++digits;
    }
    if (digits == 0 || pid <= 0) return std::nullopt;
    return pid;
}

// The spool file a flow-file line lists.
std::string FlowLine(const fs::path& file) { return "^" + fs::absolute(file).string() + "\n"; }

bool Listed(const std::string& flow, const std::string& line) {
    return flow.rfind(line, 0) == 0 || flow.find("\n" + line) != std::string::npos;
}

}  // namespace

bool IsLeagueFileName(std::string_view name) {
    if (name.size() < 18) return false;
    if (std::tolower(static_cast<unsigned char>(name[0])) != 'q' ||
        std::tolower(static_cast<unsigned char>(name[1])) != 'x') {
        return false;
    }
    for (size_t i = 2; i < 18; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

Board::Board(fs::path dir, FileSystem& files, Signer& signer, Clock& clock, LeagueState state,
             std::string secretKey)
    : dir_(std::move(dir)),
      files_(&files),
      signer_(&signer),
      clock_(&clock),
      state_(std::move(state)),
      secretKey_(std::move(secretKey)) {}

std::optional<Board> Board::Open(const fs::path& dir, FileSystem& files, Signer& signer,
                                 Clock& clock) {
    std::string bytes;
    try {
        bytes = files.ReadWhole(dir / kStateName);
    } catch (const Error& e) {
        if (e.code() == ErrorCode::FileNotFound) return std::nullopt;
        throw;
    }
    auto state = ParseState(bytes);
    if (!state) {
        throw Error(ErrorCode::InputPastEnd, (dir / kStateName).string() + " is damaged");
    }
    std::string key = files.ReadWhole(dir / kKeyName);
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    return Board(dir, files, signer, clock, std::move(*state), std::move(key));
}

namespace {

// The spool: the mailer (often another user, in the directory's group) reads its files
// and removes each once sent; the setgid bit keeps new files in the directory's group.
void MakeSpool(FileSystem& files, const fs::path& spool) { files.MakeDirectories(spool, 02770); }

}  // namespace

Board Board::Create(const fs::path& dir, FileSystem& files, Signer& signer, Clock& clock,
                    LeagueState state, const std::string& secretKey) {
    MakeSpool(files, dir / kSpoolName);
    // Only its owner may read the secret, whatever the umask.
    files.ReplaceAtomically(dir / kKeyName, secretKey + "\n", ModeRule::OwnerOnly);
    Board board(dir, files, signer, clock, std::move(state), secretKey);
    board.Save();
    return board;
}

void Board::Save() { files_->ReplaceAtomically(In(kStateName), FormatState(state_)); }

fs::path Board::FlowFile(const std::string& address) const {
    const auto to = ParseFtnAddress(address);
    const auto self = ParseFtnAddress(state_.self);
    if (!to || !self) throw Error(ErrorCode::BadFileName, "not an FTN address: " + address);
    const FlowPlace place = FlowPlaceFor(*to, self->zone);
    fs::path outbound = fs::path(state_.outbound);
    if (!place.zoneSuffix.empty()) {
        std::string name = outbound.filename().string();
        if (name.empty())
            name = outbound.parent_path().filename().string(), outbound = outbound.parent_path();
        outbound = outbound.parent_path() / (name + place.zoneSuffix);
    }
    return outbound / (place.base + ".flo");
}

int Board::Send(const std::vector<Outgoing>& messages) {
    if (messages.empty()) return 0;
    MakeSpool(*files_, In(kSpoolName));
    for (const Outgoing& out : messages) {
        Message m;
        m.league = state_.name;
        m.kind = out.kind;
        m.from = state_.self;
        m.to = out.to;
        m.round = out.round;
        m.seq = state_.nextSeq++;
        m.body = out.body;
        const std::string bytes = FormatMessage(m, *signer_, secretKey_);
        const std::string name = "qx" + signer_->Digest(bytes, 16) + ".qxl";
        // The mailer's group reads it, whatever the umask; nobody else needs to. (The
        // atomic rewrite keeps the bits of the file it replaces.)
        files_->CreateNew(In(kSpoolName) / name, "", 0640, NewBits::Exactly);
        files_->ReplaceAtomically(In(kSpoolName) / name, bytes);
        state_.pending.push_back(out.to + " " + name);
    }
    Save();
    ListPending();
    return static_cast<int>(messages.size());
}

namespace {

// The flag's own name, a dot and a process number: the flag as it is written, before it
// is linked into place.
bool IsFlagInTheMaking(const std::string& flag, const std::string& name, int64_t& pid) {
    if (name.size() <= flag.size() + 1 || name.compare(0, flag.size(), flag) != 0 ||
        name[flag.size()] != '.') {
        return false;
    }
    pid = 0;
    for (size_t i = flag.size() + 1; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || pid > 1'000'000'000) return false;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid > 0;
}

}  // namespace

void Board::RemoveDeadFlagsInTheMaking(const fs::path& busy) {
    const std::string flagName = busy.filename().string();
    std::vector<std::string> names;
    try {
        names = files_->List(busy.parent_path());
    } catch (const Error&) {
        return;
    }
    for (const std::string& name : names) {
        int64_t pid = 0;
        if (IsFlagInTheMaking(flagName, name, pid) && !ProcessAlive(pid))
            RemoveIfPossible(*files_, busy.parent_path() / name);
    }
}

bool Board::TakeBusyFlag(const fs::path& busy) {
    // The flag is written whole under a name of this process's, then linked into place:
    // a flag is never there without its owner in it, whatever kill comes between. What
    // a killed TOSS left of that first step goes.
    RemoveDeadFlagsInTheMaking(busy);
    const std::string what = "cannot flag the outbound " + busy.string() + " busy";
    fs::path making = busy;
    making += "." + std::to_string(OwnProcessId());
    try {
        files_->Remove(making);
        // The owner, as BSO tools write it: a flag left by a killed TOSS is known for one
        // by the next.
        files_->CreateNew(making, std::to_string(OwnProcessId()) + "\n", 0644,
                          NewBits::AsUmaskLeaves);
    } catch (const Error& e) {
        Reword(what, e);
    }
    for (int tries = 0; tries < 10; ++tries) {
        bool linked = false;
        try {
            linked = files_->Link(making, busy);
        } catch (const Error& e) {
            RemoveIfPossible(*files_, making);
            Reword(what, e);
        }
        if (linked) {
            RemoveIfPossible(*files_, making);
            return true;
        }
        if (TakeOverStaleFlag(busy, making)) continue;
        // The mailer is in a session with the address and may rewrite the flow file: the
        // line waits (briefly here, else until the next TOSS).
        clock_->Sleep(std::chrono::milliseconds(100));
    }
    RemoveIfPossible(*files_, making);
    return false;
}

bool Board::TakeOverStaleFlag(const fs::path& busy, const fs::path& making) {
    std::optional<EntryStatus> flag;
    try {
        flag = files_->StatusOf(busy);
    } catch (const Error&) {
    }
    if (!flag) return true;  // gone meanwhile: tried again at once
    const auto owner = FlagOwner(*files_, busy);
    const bool old = EpochSeconds(clock_->Now()) - flag->modified >= kOldBusyFlagSeconds;
    // Stale: its owner is gone (a killed TOSS, a crashed mailer) or it is older than any
    // session.
    if (!(owner && !ProcessAlive(*owner)) && !old) return false;
    try {
        files_->Remove(busy);
    } catch (const Error& e) {
        RemoveIfPossible(*files_, making);
        Reword("cannot remove the stale busy flag " + busy.string(), e);
    }
    return true;
}

bool Board::AppendToFlow(const std::string& address, const fs::path& file) {
    const fs::path flow = FlowFile(address);
    files_->MakeDirectories(flow.parent_path());
    fs::path busy = flow;
    busy.replace_extension(".bsy");
    if (!TakeBusyFlag(busy)) return false;
    try {
        const std::string line = FlowLine(file);
        std::string listed;
        try {
            listed = files_->ReadWhole(flow);
        } catch (const Error& e) {
            if (e.code() != ErrorCode::FileNotFound) throw;
        }
        if (!Listed(listed, line)) {
            // A line a disk-full write cut off: only the door writes while it holds the
            // flag, so the torn end is its own, and goes.
            const size_t end = listed.rfind('\n');
            const size_t whole = end == std::string::npos ? 0 : end + 1;
            if (whole < listed.size() && line.rfind(listed.substr(whole), 0) == 0) {
                files_->WriteInPlace(flow, std::string_view(listed).substr(0, whole),
                                     WhenMissing::Fail);
            }
            // The mailer rewrites the flow file as it sends: its group may write it,
            // whatever the umask. One already there is left as it is.
            files_->CreateNew(flow, "", 0664, NewBits::Exactly);
            auto stream = files_->OpenForAppend(flow);
            stream->Write(line);
            stream->Close();
        }
    } catch (...) {
        RemoveIfPossible(*files_, busy);
        throw;
    }
    RemoveIfPossible(*files_, busy);
    return true;
}

int Board::ListPending() {
    int listed = 0;
    std::vector<std::string> left;
    std::vector<std::string> busy;  // addresses the mailer holds: waited for once a TOSS
    for (const std::string& entry : state_.pending) {
        const size_t sp = entry.find(' ');
        const std::string to = entry.substr(0, sp);
        const fs::path file = In(kSpoolName) / entry.substr(sp + 1);
        if (std::find(busy.begin(), busy.end(), to) == busy.end() && AppendToFlow(to, file)) {
            ++listed;
        } else {
            busy.push_back(to);
            left.push_back(entry);
        }
    }
    if (listed > 0) {
        state_.pending = left;
        Save();
    }
    return listed;
}

std::vector<BusyFlag> Board::FlagsInTheWay() const {
    std::vector<BusyFlag> flags;
    for (const std::string& entry : state_.pending) {
        fs::path busy = FlowFile(entry.substr(0, entry.find(' ')));
        busy.replace_extension(".bsy");
        if (!Exists(*files_, busy)) continue;
        if (std::any_of(flags.begin(), flags.end(),
                        [&](const BusyFlag& f) { return f.path == busy; }))
            continue;
        BusyFlag flag{busy, FlagOwner(*files_, busy), false};
        if (flag.owner) flag.ownerAlive = ProcessAlive(*flag.owner);
        flags.push_back(flag);
    }
    return flags;
}

std::vector<std::string> Board::Spooled() const {
    std::vector<std::string> names;
    std::vector<std::string> all;
    try {
        all = files_->List(In(kSpoolName));
    } catch (const Error&) {
    }
    for (const std::string& name : all) {
        if (!IsLeagueFileName(name)) continue;
        try {
            const auto status = files_->StatusOf(In(kSpoolName) / name, LinkRule::Follow);
            if (status && status->kind == EntryKind::File) names.push_back(name);
        } catch (const Error&) {
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<fs::path> Board::SpoolFilesUnrecorded() {
    files_->RemoveLeftoversOf({In(kStateName), In(kKeyName)});
    std::vector<fs::path> spooled, temporaries;
    std::vector<std::string> names;
    try {
        names = files_->List(In(kSpoolName));
    } catch (const Error&) {
    }
    const fs::path spool = In(kSpoolName);
    for (const std::string& name : names) {
        // ".qx<16 hex>.qxl.XXXXXX": a save of a spool file killed before its rename.
        if (name.size() > 8 && name[0] == '.' && IsLeagueFileName(name.substr(1)) &&
            IsTemporaryNameFor(spool / name.substr(1, name.size() - 8), name)) {
            temporaries.push_back(spool / name.substr(1, name.size() - 8));
        } else if (IsLeagueFileName(name)) {
            spooled.push_back(spool / name);
        }
    }
    if (!temporaries.empty()) files_->RemoveLeftoversOf(temporaries);
    std::erase_if(spooled, [&](const fs::path& path) {
        const std::string name = path.filename().string();
        return std::any_of(state_.pending.begin(), state_.pending.end(), [&](const std::string& p) {
            return p.size() > name.size() &&
                   p.compare(p.size() - name.size(), name.size(), name) == 0;
        });
    });
    return spooled;
}

void Board::RemoveLeftovers() {
    // A spool file neither pending nor listed in its flow file was written by a TOSS
    // killed before it recorded the file: what made it is applied again, and written
    // again, by this one. Each flow file is read once, under its flag.
    std::map<fs::path, std::vector<fs::path>> byFlow;
    for (const fs::path& path : SpoolFilesUnrecorded()) {
        std::string bytes;
        try {
            bytes = files_->ReadWhole(path);
        } catch (const Error&) {
            continue;
        }
        if (bytes.empty()) {
            RemoveIfPossible(*files_, path);  // made and never written
            continue;
        }
        if (const auto file = ParseMessage(bytes)) {
            if (ParseFtnAddress(file->message.to))
                byFlow[FlowFile(file->message.to)].push_back(path);
        }
    }
    for (const auto& [flow, paths] : byFlow) {
        fs::path busy = flow;
        busy.replace_extension(".bsy");
        if (!Exists(*files_, flow.parent_path(), LinkRule::Follow) || !TakeBusyFlag(busy)) continue;
        std::string listed;
        bool known = true;
        try {
            listed = files_->ReadWhole(flow);
        } catch (const Error& e) {
            known = e.code() == ErrorCode::FileNotFound;
        }
        RemoveIfPossible(*files_, busy);
        if (!known) continue;
        for (const fs::path& path : paths) {
            if (!Listed(listed, FlowLine(path))) RemoveIfPossible(*files_, path);
        }
    }
}

void Board::NoteOnce(SystemLog& log, const std::string& name, const std::string& note) {
    if (std::find(state_.noted.begin(), state_.noted.end(), name) != state_.noted.end()) return;
    state_.noted.push_back(name);
    log.Write(note);
}

void ApplyToGame(const Effects& e, const LeagueState& state, GameSide& game, SystemLog& log) {
    if (e.adopt) game.AdoptRound(*e.adopt);
    if (e.undecidedCrack) game.KeepUndecidedCrack(*e.undecidedCrack);
    if (e.winner) game.NameWinner(*e.winner, state.standing);
    for (const std::string& note : e.notes) log.Write(note);
}

void Board::ClaimCutOffCrack(GameSide& game, SystemLog& log, const std::string& today,
                             TossReport& report) {
    // A crack of this board's own whose claim a kill cut off: it goes now.
    if (state_.round > 0 && !state_.winner && (state_.host || state_.claimedBy.empty())) {
        if (const auto local = game.LocalWinner(state_.self)) {
            const Effects e = LocalCrack(state_, *local, today);
            ApplyToGame(e, state_, game, log);
            report.queued += Send(e.send);
            Save();
        }
    }
}

void Board::PutAside(const fs::path& path, const std::string& note, const std::string* bytes,
                     SystemLog& log, TossReport& report) {
    // Within one file system a rename; from an inbound on another, the bytes already read
    // (never more than a league file holds) are written there and the file removed. An
    // entry that cannot be moved stays, noted.
    files_->MakeDirectories(In(kRefusedName));
    const std::string name = path.filename().string();
    const fs::path aside = In(kRefusedName) / name;
    const auto kept = [&] {
        log.Write(note + "; it is kept as " + aside.string());
        ++report.refused;
    };
    std::string reason;
    bool across = false;
    try {
        const Renamed moved = files_->Rename(path, aside);
        if (moved.outcome == Renamed::Outcome::Gone) return;
        if (moved.outcome == Renamed::Outcome::Moved) return kept();
        across = true;
        reason = moved.reason;
    } catch (const Error& e) {
        reason = Why(e);
    }
    if (across && bytes) {
        files_->ReplaceAtomically(aside, *bytes);
        bool removed = false;
        try {
            files_->Remove(path);
            removed = true;
        } catch (const Error&) {
        }
        if (removed) return kept();
    }
    ++report.skipped;
    NoteOnce(log, name,
             note + "; it cannot be moved to " + aside.string() + " (" + reason +
                 ") and stays where it is");
}

std::vector<Board::Arrived> Board::ReadInbound(SystemLog& log, int64_t now, TossReport& report) {
    const fs::path inbound(state_.inbound);
    std::vector<fs::path> names;
    try {
        for (const std::string& name : files_->List(inbound)) {
            if (IsLeagueFileName(name)) names.push_back(inbound / name);
        }
    } catch (const Error& e) {
        Reword("cannot read the inbound " + inbound.string(), e);
    }
    std::sort(names.begin(), names.end());
    const std::string inboundText = " in the inbound " + inbound.string();
    std::vector<Arrived> arrived;
    std::vector<std::pair<std::string, int64_t>> unread;
    for (const fs::path& path : names) {
        const std::string name = path.filename().string();
        const std::string about = "League: " + name + inboundText;
        InboundEntry entry = ReadInboundEntry(*files_, path);
        using K = InboundEntry::Kind;
        switch (entry.kind) {
            case K::Gone: continue;
            case K::NotAFile:
                ++report.skipped;
                NoteOnce(log, name,
                         about +
                             " is skipped: it is not a regular file (a link, a directory or "
                             "a FIFO)");
                continue;
            case K::Unreadable:
                ++report.skipped;
                NoteOnce(log, name,
                         about + " is skipped: it cannot be read (" + entry.reason + ")");
                continue;
            case K::TooLong:
                PutAside(path,
                         about + " was put aside unread: it is " + std::to_string(entry.size) +
                             " bytes, longer than any league file (" +
                             std::to_string(kLongestLeagueFile) + ")",
                         nullptr, log, report);
                continue;
            case K::League: break;
        }
        auto file = ParseMessage(entry.bytes);
        if (!file) {
            // Perhaps one a mailer is still writing: read again until it is old enough.
            int64_t since = now;
            for (const auto& [n, t] : state_.unread) {
                if (n == name) since = t;
            }
            if (now - since < kUnreadableGraceSeconds) {
                unread.emplace_back(name, since);
                ++report.waiting;
            } else {
                PutAside(path,
                         about +
                             " was refused: it is not a league file (it did not read as one "
                             "for " +
                             std::to_string(kUnreadableGraceSeconds / 60) + " minutes)",
                         &entry.bytes, log, report);
            }
            continue;
        }
        arrived.push_back({path, std::move(*file), std::move(entry.bytes), entry.changed});
    }
    state_.unread = unread;
    return arrived;
}

namespace {

// In the order the files reached this board (so that the host's first claim is the first
// to arrive), except that each sender's own files go in its sequence order: the places
// its files take in the arrival order are filled with them sorted by sequence.
template <typename Arrived>
void OrderByArrival(std::vector<Arrived>& arrived) {
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const Arrived& a, const Arrived& b) { return a.when < b.when; });
    std::map<std::string, std::vector<size_t>> places;
    for (size_t i = 0; i < arrived.size(); ++i) places[arrived[i].file.message.from].push_back(i);
    for (const auto& [from, at] : places) {
        std::vector<Arrived> own;
        for (size_t i : at) own.push_back(std::move(arrived[i]));
        std::stable_sort(own.begin(), own.end(), [](const Arrived& a, const Arrived& b) {
            return a.file.message.seq < b.file.message.seq;
        });
        for (size_t k = 0; k < at.size(); ++k) arrived[at[k]] = std::move(own[k]);
    }
}

}  // namespace

void Board::Apply(const Arrived& a, GameSide& game, SystemLog& log, const std::string& today,
                  TossReport& report) {
    const std::string name = a.path.filename().string();
    const std::string inboundText = " in the inbound " + state_.inbound;
    const Effects e = Receive(state_, a.file, *signer_, today);
    switch (e.fate) {
        case Effects::Fate::Wait: ++report.waiting; return;
        case Effects::Fate::Refused:
            PutAside(a.path,
                     (e.notes.empty() ? "League: a file was refused" : e.notes.front()) + " (" +
                         name + inboundText + ")",
                     &a.bytes, log, report);
            return;
        case Effects::Fate::Duplicate: ++report.duplicates; break;
        case Effects::Fate::Applied: ++report.applied; break;
    }
    // What the file changed is saved before the file goes: a kill in between applies it
    // again, to the same effect, or finds its sequence number already applied.
    ApplyToGame(e, state_, game, log);
    report.queued += Send(e.send);
    Save();
    try {
        files_->Remove(a.path);
    } catch (const Error& err) {
        NoteOnce(log, name,
                 "League: " + name + inboundText + " was applied but cannot be removed (" +
                     Why(err) + "); later TOSSes find it known already");
    }
}

TossReport Board::Toss(GameSide& game, SystemLog& log) {
    TossReport report;
    const std::string today = DateText(clock_->Now());
    const int64_t now = EpochSeconds(clock_->Now());
    RemoveLeftovers();
    ClaimCutOffCrack(game, log, today, report);
    std::vector<Arrived> arrived = ReadInbound(log, now, report);
    OrderByArrival(arrived);
    for (const Arrived& a : arrived) Apply(a, game, log, today, report);
    // Notes of entries no longer in the inbound are forgotten: a new entry of that name
    // is noted again.
    const fs::path inbound(state_.inbound);
    std::erase_if(state_.noted,
                  [&](const std::string& n) { return !Exists(*files_, inbound / n); });
    const Effects figures = Report(state_, game.Totals());
    ApplyToGame(figures, state_, game, log);
    report.queued += Send(figures.send);
    Save();
    report.listedOut = ListPending();
    return report;
}

void Board::Leave() {
    for (std::string_view name : {kStateName, kKeyName}) files_->Remove(In(name));
}

}  // namespace quandrix::league
