#include "league/board.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "base/errors.h"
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

// Copies a regular file's bytes and permission bits over `to`, made or emptied, as
// std::filesystem::copy_file with overwrite_existing does. It is written out here because
// the library's copy falls back to a stream buffer, which links the whole of the
// standard locale into the program, and every node would carry it.
void CopyFileOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
    const auto fail = [&](int err) { ec.assign(err, std::generic_category()); };
    struct stat fromStat {};
    if (::stat(from.c_str(), &fromStat) != 0) return fail(errno);
    if (!S_ISREG(fromStat.st_mode)) return fail(ENOTSUP);
    struct stat toStat {};
    if (::stat(to.c_str(), &toStat) == 0) {
        if (toStat.st_dev == fromStat.st_dev && toStat.st_ino == fromStat.st_ino) {
            return fail(EEXIST);
        }
        if (!S_ISREG(toStat.st_mode)) return fail(ENOTSUP);
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IWUSR);
    if (out < 0) {
        fail(errno);
        ::close(in);
        return;
    }
    int err = 0;
    if (::fchmod(out, fromStat.st_mode) != 0) err = errno;
    char buffer[16384];
    while (err == 0) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got && err == 0;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno != EINTR) err = errno;
            } else {
                done += put;
            }
        }
    }
    if (::close(out) != 0 && err == 0) err = errno;
    ::close(in);
    if (err != 0) fail(err);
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

Board::Board(fs::path dir, FileSystem& files, Signer& signer, LeagueState state,
             std::string secretKey)
    : dir_(std::move(dir)),
      files_(&files),
      signer_(&signer),
      state_(std::move(state)),
      secretKey_(std::move(secretKey)) {}

std::optional<Board> Board::Open(const fs::path& dir, FileSystem& files, Signer& signer) {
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
    return Board(dir, files, signer, std::move(*state), std::move(key));
}

Board Board::Create(const fs::path& dir, FileSystem& files, Signer& signer, LeagueState state,
                    const std::string& secretKey) {
    MakeDirectory(dir / kSpoolName);
    CreatePrivateFile(dir / kKeyName);
    files.ReplaceAtomically(dir / kKeyName, secretKey + "\n");
    Board board(dir, files, signer, std::move(state), secretKey);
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
    MakeDirectory(In(kSpoolName));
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
        files_->ReplaceAtomically(In(kSpoolName) / name, bytes);
        state_.pending.push_back(out.to + " " + name);
    }
    Save();
    ListPending();
    return static_cast<int>(messages.size());
}

bool Board::AppendToFlow(const std::string& address, const fs::path& file) {
    const fs::path flow = FlowFile(address);
    MakeDirectory(flow.parent_path());
    // The mailer's busy flag for the address: while it is there the mailer is in a session
    // with it and may rewrite the flow file, so the line waits (briefly here, else until
    // the next TOSS).
    fs::path busy = flow;
    busy.replace_extension(".bsy");
    int fd = -1;
    for (int tries = 0; tries < 10; ++tries) {
        fd = ::open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd < 0) {
        if (errno == EEXIST) return false;
        ThrowErrno(errno, "cannot flag the outbound " + busy.string() + " busy");
    }
    ::close(fd);
    try {
        auto stream = files_->OpenForAppend(flow);
        stream->Write("^" + fs::absolute(file).string() + "\n");
        stream->Close();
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

std::vector<std::string> Board::Spooled() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(In(kSpoolName), ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void ApplyToGame(const Effects& e, const LeagueState& state, GameSide& game, SystemLog& log) {
    if (e.adopt) game.AdoptRound(*e.adopt);
    if (e.winner) game.NameWinner(*e.winner, state.standing);
    for (const std::string& note : e.notes) log.Write(note);
}

TossReport Board::Toss(GameSide& game, SystemLog& log, const std::string& today) {
    TossReport report;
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
    const auto putAside = [&](const fs::path& path, const std::string& note) {
        log.Write(note);
        MakeDirectory(In(kRefusedName));
        const fs::path aside = In(kRefusedName) / path.filename();
        Checked("cannot move " + path.string() + " aside", [&](std::error_code& ec) {
            fs::rename(path, aside, ec);
            if (ec == std::errc::cross_device_link) {
                // The inbound is on another file system than the game directory.
                ec.clear();
                CopyFileOver(path, aside, ec);
                if (!ec) fs::remove(path, ec);
            }
            return 0;
        });
        ++report.refused;
    };
    for (const fs::path& path : names) {
        std::string bytes;
        try {
            bytes = files_->ReadWhole(path);
        } catch (const Error& e) {
            if (e.code() == ErrorCode::FileNotFound) continue;  // taken meanwhile
            throw;
        }
        auto file = ParseMessage(bytes);
        if (!file) {
            putAside(path, "League: " + path.filename().string() +
                               " in the inbound was refused: it is not a league file");
            continue;
        }
        struct stat st {};
        std::pair<int64_t, int64_t> when{0, 0};
        if (::stat(path.c_str(), &st) == 0) when = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
        arrived.push_back({path, std::move(*file), when});
    }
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
        const Effects e = Receive(state_, a.file, *signer_, today);
        switch (e.fate) {
            case Effects::Fate::Wait: ++report.waiting; continue;
            case Effects::Fate::Refused:
                putAside(a.path, e.notes.empty() ? "League: a file was refused" : e.notes.front());
                continue;
            case Effects::Fate::Duplicate: ++report.duplicates; break;
            case Effects::Fate::Applied: ++report.applied; break;
        }
        // What the file changed is saved before the file goes: a kill in between applies
        // it again, to the same effect, or finds its sequence number already applied.
        ApplyToGame(e, state_, game, log);
        report.queued += Send(e.send);
        Save();
        Checked("cannot remove " + a.path.string(), [&](std::error_code& ec) {
            fs::remove(a.path, ec);
            return 0;
        });
    }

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
