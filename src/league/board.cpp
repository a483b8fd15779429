#include "league/board.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>

#include "base/errors.h"
#include "drivers/files.h"
#include "league/address.h"

namespace quandrix::league {
namespace {

namespace fs = std::filesystem;

// Runs a directory operation, turning its failure into Error naming what was done.
template <typename Op>
auto Checked(const std::string& what, Op op) {
    std::error_code ec;
    auto result = op(ec);
    if (ec) {
        throw Error(ErrorCodeFromErrno(ec.value()), what + ": " + ec.message());
    }
    return result;
}

void MakeDirectory(const fs::path& path) {
    Checked("cannot make the directory " + path.string(),
            [&](std::error_code& ec) { return fs::create_directories(path, ec); });
}

// An empty file only its owner may read, for a secret to be saved over atomically (the
// atomic rewrite keeps the file's permission bits).
void CreatePrivateFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) ThrowErrno(errno, "cannot create " + path.string());
    ::fchmod(fd, 0600);
    ::close(fd);
}

// A spool file or a flow file the mailer must read (and for a flow file rewrite): made
// with read (and write) for the group, whatever the umask, before its bytes are saved
// over it (the atomic rewrite keeps the file's permission bits). A file of that name
// already there is left as it is.
void CreateSharedFile(const fs::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        if (errno == EEXIST) return;
        ThrowErrno(errno, "cannot create " + path.string());
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

// What an entry of the inbound turned out to be, judged by lstat and by its size before
// a byte of it is read: a link is never followed, a FIFO never opened for long.
struct InboundEntry {
    enum class Kind { League, Gone, NotAFile, TooLong, Unreadable } kind = Kind::Gone;
    std::string bytes;  // League: the whole file
    uint64_t size = 0;
    int err = 0;  // Unreadable: why
    std::pair<int64_t, int64_t> changed{0, 0};
};

InboundEntry ReadInboundEntry(const fs::path& path) {
    using Kind = InboundEntry::Kind;
    InboundEntry e;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        e.kind = errno == ENOENT ? Kind::Gone : Kind::Unreadable;
        e.err = errno;
        return e;
    }
    e.size = static_cast<uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) {
        e.kind = Kind::NotAFile;
        return e;
    }
    if (e.size > kLongestLeagueFile) {
        e.kind = Kind::TooLong;
        return e;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        e.kind =
            errno == ENOENT ? Kind::Gone : (errno == ELOOP ? Kind::NotAFile : Kind::Unreadable);
        e.err = errno;
        return e;
    }
    // Judged again on what was opened: the name may have been changed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        e.kind = Kind::NotAFile;
        return e;
    }
    e.changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    char buffer[kLongestLeagueFile + 1];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            e.kind = Kind::Unreadable;
            e.err = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > kLongestLeagueFile) {
        e.kind = Kind::TooLong;
        e.size = got;
        return e;
    }
    e.kind = Kind::League;
    e.bytes.assign(buffer, got);
    e.size = got;
    return e;
}

// The process number a busy flag names, written as BSO tools write it (decimal, blanks
// around it allowed); nothing for an empty flag or one that names none.
std::optional<int64_t> FlagOwner(const fs::path& busy) {
    const int fd = ::open(busy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string_view view(text, static_cast<size_t>(n));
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

bool Alive(int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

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

int64_t EpochSeconds(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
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
void MakeSpool(const fs::path& spool) {
    std::error_code ec;
    if (fs::is_directory(spool, ec)) return;
    MakeDirectory(spool);
    if (::chmod(spool.c_str(), 02770) != 0)
        ThrowErrno(errno, "cannot set the mode of " + spool.string());
}

}  // namespace

Board Board::Create(const fs::path& dir, FileSystem& files, Signer& signer, Clock& clock,
                    LeagueState state, const std::string& secretKey) {
    MakeSpool(dir / kSpoolName);
    CreatePrivateFile(dir / kKeyName);
    files.ReplaceAtomically(dir / kKeyName, secretKey + "\n");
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
    MakeSpool(In(kSpoolName));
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
        // The mailer's group reads it; nobody else needs to.
        CreateSharedFile(In(kSpoolName) / name, 0640);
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

bool Board::TakeBusyFlag(const fs::path& busy) {
    // The flag is written whole under a name of this process's, then linked into place:
    // a flag is never there without its owner in it, whatever kill comes between. What
    // a killed TOSS left of that first step goes.
    const std::string flagName = busy.filename().string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(busy.parent_path(), ec)) {
        int64_t pid = 0;
        if (IsFlagInTheMaking(flagName, entry.path().filename().string(), pid) && !Alive(pid))
            ::unlink(entry.path().c_str());
    }
    fs::path making = busy;
    making += "." + std::to_string(::getpid());
    {
        const int fd =
            ::open(making.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) ThrowErrno(errno, "cannot flag the outbound " + busy.string() + " busy");
        // The owner, as BSO tools write it: a flag left by a killed TOSS is known for one
        // by the next.
        const std::string pid = std::to_string(::getpid()) + "\n";
        const ssize_t put = ::write(fd, pid.data(), pid.size());
        ::close(fd);
        if (put != static_cast<ssize_t>(pid.size())) {
            const int err = put < 0 ? errno : ENOSPC;
            ::unlink(making.c_str());
            ThrowErrno(err, "cannot flag the outbound " + busy.string() + " busy");
        }
    }
    for (int tries = 0; tries < 10; ++tries) {
        if (::link(making.c_str(), busy.c_str()) == 0) {
            ::unlink(making.c_str());
            return true;
        }
        if (errno != EEXIST) {
            const int err = errno;
            ::unlink(making.c_str());
            ThrowErrno(err, "cannot flag the outbound " + busy.string() + " busy");
        }
        struct stat st {};
        if (::lstat(busy.c_str(), &st) != 0) continue;  // gone meanwhile
        const auto owner = FlagOwner(busy);
        const bool old = EpochSeconds(clock_->Now()) - st.st_mtim.tv_sec >= kOldBusyFlagSeconds;
        if ((owner && !Alive(*owner)) || old) {
            // Stale: its owner is gone (a killed TOSS, a crashed mailer) or it is older
            // than any session.
            if (::unlink(busy.c_str()) != 0 && errno != ENOENT) {
                const int err = errno;
                ::unlink(making.c_str());
                ThrowErrno(err, "cannot remove the stale busy flag " + busy.string());
            }
            continue;
        }
        // The mailer is in a session with the address and may rewrite the flow file: the
        // line waits (briefly here, else until the next TOSS).
        clock_->Sleep(std::chrono::milliseconds(100));
    }
    ::unlink(making.c_str());
    return false;
}

bool Board::AppendToFlow(const std::string& address, const fs::path& file) {
    const fs::path flow = FlowFile(address);
    MakeDirectory(flow.parent_path());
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
                if (::truncate(flow.c_str(), static_cast<off_t>(whole)) != 0)
                    ThrowErrno(errno, "cannot write " + flow.string());
            }
            // The mailer rewrites the flow file as it sends: its group may write it.
            CreateSharedFile(flow, 0664);
            auto stream = files_->OpenForAppend(flow);
            stream->Write(line);
            stream->Close();
        }
    } catch (...) {
        ::unlink(busy.c_str());
        throw;
    }
    ::unlink(busy.c_str());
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
        struct stat st {};
        if (::lstat(busy.c_str(), &st) != 0) continue;
        if (std::any_of(flags.begin(), flags.end(),
                        [&](const BusyFlag& f) { return f.path == busy; }))
            continue;
        BusyFlag flag{busy, FlagOwner(busy), false};
        if (flag.owner) flag.ownerAlive = Alive(*flag.owner);
        flags.push_back(flag);
    }
    return flags;
}

std::vector<std::string> Board::Spooled() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(In(kSpoolName), ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code kind;
        if (IsLeagueFileName(name) && entry.is_regular_file(kind)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Board::RemoveLeftovers() {
    files_->RemoveLeftoversOf({In(kStateName), In(kKeyName)});
    std::vector<fs::path> spooled, temporaries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(In(kSpoolName), ec)) {
        const std::string name = entry.path().filename().string();
        // ".qx<16 hex>.qxl.XXXXXX": a save of a spool file killed before its rename.
        if (name.size() > 8 && name[0] == '.' && IsLeagueFileName(name.substr(1)) &&
            IsTemporaryNameFor(entry.path().parent_path() / name.substr(1, name.size() - 8),
                               name)) {
            temporaries.push_back(entry.path().parent_path() / name.substr(1, name.size() - 8));
        } else if (IsLeagueFileName(name)) {
            spooled.push_back(entry.path());
        }
    }
    if (!temporaries.empty()) files_->RemoveLeftoversOf(temporaries);
    // A spool file neither pending nor listed in its flow file was written by a TOSS
    // killed before it recorded the file: what made it is applied again, and written
    // again, by this one. Each flow file is read once, under its flag.
    std::map<fs::path, std::vector<fs::path>> byFlow;
    for (const fs::path& path : spooled) {
        const std::string name = path.filename().string();
        if (std::any_of(state_.pending.begin(), state_.pending.end(), [&](const std::string& p) {
                return p.size() > name.size() &&
                       p.compare(p.size() - name.size(), name.size(), name) == 0;
            })) {
            continue;
        }
        std::string bytes;
        try {
            bytes = files_->ReadWhole(path);
        } catch (const Error&) {
            continue;
        }
        if (bytes.empty()) {
            ::unlink(path.c_str());  // made and never written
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
        if (!fs::exists(flow.parent_path(), ec) || !TakeBusyFlag(busy)) continue;
        std::string listed;
        bool known = true;
        try {
            listed = files_->ReadWhole(flow);
        } catch (const Error& e) {
            known = e.code() == ErrorCode::FileNotFound;
        }
        ::unlink(busy.c_str());
        if (!known) continue;
        for (const fs::path& path : paths) {
            if (!Listed(listed, FlowLine(path))) ::unlink(path.c_str());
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

TossReport Board::Toss(GameSide& game, SystemLog& log) {
    TossReport report;
    const std::string today = DateText(clock_->Now());
    const int64_t now = EpochSeconds(clock_->Now());
    RemoveLeftovers();
    // A crack of this board's own whose claim a kill cut off: it goes now.
    if (state_.round > 0 && !state_.winner && (state_.host || state_.claimedBy.empty())) {
        if (const auto local = game.LocalWinner(state_.self)) {
            const Effects e = LocalCrack(state_, *local, today);
            ApplyToGame(e, state_, game, log);
            report.queued += Send(e.send);
            Save();
        }
    }

    struct Arrived {
        fs::path path;
        Received file;
        std::string bytes;
        // Its arrival in the inbound: the time its inode last changed (the mailer's
        // rename into the inbound), not its modification time, which binkp mailers set to
        // the sender's.
        std::pair<int64_t, int64_t> when;
    };
    std::vector<Arrived> arrived;
    const fs::path inbound(state_.inbound);
    std::vector<fs::path> names;
    Checked("cannot read the inbound " + inbound.string(), [&](std::error_code& ec) {
        for (auto it = fs::directory_iterator(inbound, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            if (IsLeagueFileName(it->path().filename().string())) names.push_back(it->path());
        }
        return 0;
    });
    std::sort(names.begin(), names.end());
    const std::string inboundText = " in the inbound " + inbound.string();
    // Moves a file aside into league.bad/. Within one file system a rename; from an
    // inbound on another, the bytes already read (never more than a league file holds)
    // are written there and the file removed. An entry that cannot be moved stays, noted.
    const auto putAside = [&](const fs::path& path, const std::string& note,
                              const std::string* bytes) {
        MakeDirectory(In(kRefusedName));
        const std::string name = path.filename().string();
        const fs::path aside = In(kRefusedName) / name;
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            log.Write(note + "; it is kept as " + aside.string());
            ++report.refused;
            return;
        }
        const int err = errno;
        if (err == ENOENT) return;
        if (err == EXDEV && bytes) {
            files_->ReplaceAtomically(aside, *bytes);
            if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
                log.Write(note + "; it is kept as " + aside.string());
                ++report.refused;
                return;
            }
        }
        ++report.skipped;
        NoteOnce(log, name,
                 note + "; it cannot be moved to " + aside.string() + " (" + std::strerror(err) +
                     ") and stays where it is");
    };
    std::vector<std::pair<std::string, int64_t>> unread;
    for (const fs::path& path : names) {
        const std::string name = path.filename().string();
        InboundEntry entry = ReadInboundEntry(path);
        using K = InboundEntry::Kind;
        switch (entry.kind) {
            case K::Gone: continue;
            case K::NotAFile:
                ++report.skipped;
                NoteOnce(log, name,
                         "League: " + name + inboundText +
                             " is skipped: it is not a regular file (a link, a directory or "
                             "a FIFO)");
                continue;
            case K::Unreadable:
                ++report.skipped;
                NoteOnce(log, name,
                         "League: " + name + inboundText + " is skipped: it cannot be read (" +
                             std::strerror(entry.err) + ")");
                continue;
            case K::TooLong:
                putAside(path,
                         "League: " + name + inboundText + " was put aside unread: it is " +
                             std::to_string(entry.size) + " bytes, longer than any league file (" +
                             std::to_string(kLongestLeagueFile) + ")",
                         nullptr);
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
                putAside(path,
                         "League: " + name + inboundText +
                             " was refused: it is not a league file (it did not read as one "
                             "for " +
                             std::to_string(kUnreadableGraceSeconds / 60) + " minutes)",
                         &entry.bytes);
            }
            continue;
        }
        arrived.push_back({path, std::move(*file), std::move(entry.bytes), entry.changed});
    }
    state_.unread = unread;
    // In the order the files reached this board (so that the host's first claim is the
    // first to arrive), except that each sender's own files go in its sequence order: the
    // places its files take in the arrival order are filled with them sorted by sequence.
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

    for (const Arrived& a : arrived) {
        const std::string name = a.path.filename().string();
        const Effects e = Receive(state_, a.file, *signer_, today);
        switch (e.fate) {
            case Effects::Fate::Wait: ++report.waiting; continue;
            case Effects::Fate::Refused:
                putAside(a.path,
                         (e.notes.empty() ? "League: a file was refused" : e.notes.front()) + " (" +
                             name + inboundText + ")",
                         &a.bytes);
                continue;
            case Effects::Fate::Duplicate: ++report.duplicates; break;
            case Effects::Fate::Applied: ++report.applied; break;
        }
        // What the file changed is saved before the file goes: a kill in between applies
        // it again, to the same effect, or finds its sequence number already applied.
        ApplyToGame(e, state_, game, log);
        report.queued += Send(e.send);
        Save();
        if (::unlink(a.path.c_str()) != 0 && errno != ENOENT) {
            NoteOnce(log, name,
                     "League: " + name + inboundText + " was applied but cannot be removed (" +
                         std::strerror(errno) + "); later TOSSes find it known already");
        }
    }

    // Notes of entries no longer in the inbound are forgotten: a new entry of that name
    // is noted again.
    std::erase_if(state_.noted, [&](const std::string& n) {
        struct stat st {};
        return ::lstat((inbound / n).c_str(), &st) != 0;
    });
    const Effects figures = Report(state_, game.Totals());
    ApplyToGame(figures, state_, game, log);
    report.queued += Send(figures.send);
    Save();
    report.listedOut = ListPending();
    return report;
}

void Board::Leave() {
    for (std::string_view name : {kStateName, kKeyName}) {
        Checked("cannot remove " + In(name).string(), [&](std::error_code& ec) {
            fs::remove(In(name), ec);
            return 0;
        });
    }
}

}  // namespace quandrix::league
