// The start of a visit: the door's identity, the ANSI and colour requirements, the game's
// files, the log line, the daily maintenance and the visits-per-day limit.
#include <string>

#include "base/errors.h"
#include "drivers/files.h"
#include "dropfiles/values.h"
#include "game/game.h"
#include "game/league_game.h"

namespace quandrix {
namespace {

// Compares two mm-dd-yyyy dates as calendar dates; an empty date is earlier than any.
int CompareDates(std::string_view a, std::string_view b) {
    const auto key = [](std::string_view d) -> int64_t {
        if (TrimBlanks(d).empty()) return -1;
        const auto part = [&](size_t from, size_t length) {
            return from < d.size() ? NumberValue32(d.substr(from, length)) : 0;
        };
        return int64_t{part(6, 4)} * 10000 + part(0, 2) * 100 + part(3, 2);
    };
    const int64_t ka = key(a), kb = key(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

}  // namespace

Game::Game(Door& door, std::filesystem::path dir)
    : door_(door), files_(door.files()), dir_(std::move(dir)) {}

std::string Game::Who() const {
    return door_.CallerName().empty() ? std::string("The caller") : door_.CallerName();
}

std::string Game::Today() { return DateText(door_.clock().Now()); }

DoorIdentity Game::Identity() { return {"Quandrix!", " v4.3", "QD43", 240}; }

void Game::StartGame(const CommandLine& commandLine) {
    door_.DoorStartup(commandLine);
    door_.DetectAnsi();
    RequireAnsiAndColor();

    TossLeagueMail();
    LoadGameFiles();
    visit_.triesLeft = config_.attemptsPerVisit;
    door_.ClearScreen();

    try {
        log_.emplace(dir_, files_);
        const LocalTime now = door_.clock().Now();
        log_->WriteLine(door_.CallerName() + " entered Quandrix " + DateText(now) + " " +
                        TimeText(now));
    } catch (const Error& e) {
        StopForBadFile(e, kLogName, FileUse::Write);
    }
    bool admitted = false;
    {
        // Maintenance and admission read and rewrite the files every node shares.
        const HeldLock held = Lock();
        RunDailyMaintenance();
        admitted = AdmitVisitor();
    }
    if (!admitted) RefuseVisit();
    door_.BeginPlay();
    ShowTitleSequence();
}

void Game::RequireAnsiAndColor() {
    if (!door_.CallerHasAnsi()) {
        door_.NoteEnding(Who() +
                         " was refused: This Door requires ANSI.SYS compatibility! (the "
                         "caller's terminal did not answer the request for its cursor position)");
        door_.ClearScreen();
        door_.PrintColor("This Door requires ANSI.SYS compatibility!",
                         {.row = 1, .col = 1, .newLine = true});
        door_.PrintColor("Returning you to the BBS", {.row = 2, .col = 1, .newLine = true});
        door_.Pause(3);
        door_.ExitToBbs(Goodbye::Say);
    }
    if (!door_.ColorOn()) {
        door_.PrintColor("You will need to be in Color Mode to use Quandrix!",
                         {.beep = true, .row = 10, .newLine = true, .centre = true});
        door_.PrintColor("Type Y to switch to Color or N to return to BBS [Y/n] > ",
                         {.row = 12, .centre = true});
        door_.InputLine(1, 180, Color::BrightWhite);
        if (UpperAscii(door_.LastEntry()) == "N") {
            door_.NoteEnding(Who() + " chose to return to the BBS rather than use colour");
            door_.ExitToBbs(Goodbye::Say);
        }
        door_.SwitchColorOn();
    }
}

void Game::LoadGameFiles() {
    config_ = OnFile(kSysopCfgName, FileUse::Read, [&] { return ReadVaultConfig(dir_, files_); });
    stats_ = OnFile(kStatsName, FileUse::Read, [&] { return ReadVaultStats(dir_, files_); });
    LoadLeague();
}

void Game::TossLeagueMail() {
    // A board in a league takes up what its mailer brought before the caller plays (a
    // new round, the league's winner), as LEAGUE TOSS does. A failure here costs the
    // caller nothing: it goes to the system log, and the next TOSS tries again.
    if (!std::filesystem::exists(File(league::kStateName))) return;
    try {
        const HeldLock held = Lock();
        league::SodiumSigner signer;
        auto board = league::Board::Open(dir_, files_, signer, door_.clock());
        if (!board) return;
        DoorSystemLog log(door_);
        LeagueGameFiles game(dir_, files_, door_.clock(), log);
        board->Toss(game, log);
    } catch (const Error& e) {
        door_.SystemLogNote("League: the mail could not be tossed at the start of a visit: " +
                            std::string(e.what()));
    }
}

void Game::LoadLeague() {
    // A directory in no league has no league.dat, and the game goes on exactly as before.
    if (!std::filesystem::exists(File(league::kStateName))) return;
    OnFile(league::kStateName, FileUse::Read, [&] {
        signer_ = std::make_unique<league::SodiumSigner>();
        league_ = league::Board::Open(dir_, files_, *signer_, door_.clock());
    });
}

std::string Game::WinnerLabel() const {
    if (!league_ || league_->state().round == 0) return door_.CallerName();
    return door_.CallerName() + " of " + league_->state().self;
}

void Game::TellLeagueOfCrack() {
    // The crack is recorded whatever happens here: a league that cannot be told now is
    // told by the next TOSS, which finds the crack in sysop.cfg.
    try {
        league_ = league::Board::Open(dir_, files_, *signer_, door_.clock());
        if (!league_) return;
        const league::Effects e = league::LocalCrack(league_->state(), door_.CallerName(), Today());
        DoorSystemLog log(door_);
        LeagueGameFiles game(dir_, files_, door_.clock(), log);
        league::ApplyToGame(e, league_->state(), game, log);
        const int sent = league_->Send(e.send);
        claimSent_ = !league_->state().host && sent > 0;
        league_->Save();
    } catch (const Error& e) {
        door_.SystemLogNote("League: the crack could not be sent yet: " + std::string(e.what()));
    }
}

Game::HeldLock Game::Lock() {
    OnFile(kLockName, FileUse::Write, [&] { lock_ = door_.WaitForLock(File(kLockName)); });
    try {
        RemoveSaveLeftovers(dir_, files_);
    } catch (...) {
        lock_.reset();
        throw;
    }
    return HeldLock(*this);
}

void Game::RunDailyMaintenance() {
    const std::string last =
        OnFile(kMaintenanceName, FileUse::Read, [&] { return ReadMaintenanceDate(dir_, files_); });
    const std::string today = Today();
    if (CompareDates(today, last) <= 0) return;
    OnFile(kLogName, FileUse::Write, [&] { log_->WriteLine("Daily maintenance was run."); });
    OnFile(kMaintenanceName, FileUse::Write, [&] { WriteMaintenanceDate(dir_, today, files_); });
    OnFile(kVisitorsName, FileUse::Write,
           [&] { WriteVisitorList(dir_, PlaceholderVisitorList(today), files_); });
}

bool Game::AdmitVisitor() {
    // The list is edited in its bytes: a day's list can be long, and only the caller's
    // record changes.
    // It is looked through a window at a time, and written back as runs of it (copied from
    // the file as it was opened) and the records written anew.
    std::unique_ptr<ReadSource> read;
    const AdmittedVisitorList admitted = OnFile(kVisitorsName, FileUse::Read, [&] {
        const std::filesystem::path path = File(kVisitorsName);
        read = files_.OpenSource(path);
        return AdmitToVisitorList(*read, path.string(), door_.CallerName(), Today());
    });
    if (admitted.mostVisits && *admitted.mostVisits >= config_.visitsPerDay) return false;
    // The list has no fixed size: however many callers come in a day, each one's visits
    // are counted, so the limit holds for everyone.
    OnFile(kVisitorsName, FileUse::Write, [&] {
        files_.ReplaceAtomicallyFromSource(File(kVisitorsName), *read, admitted.pieces);
    });
    return true;
}

void Game::RefuseVisit() {
    door_.NoteEnding(Who() + " was refused: all " + std::to_string(config_.visitsPerDay) +
                     " visits of the day are used");
    door_.ClearScreen();
    door_.ShowFile(File("qd006.dat").string());
    door_.PressEnter();
    door_.ClearScreen();
    door_.ExitToBbs(Goodbye::Say);
}

void Game::StopForBadFile(const Error& error, std::string_view fileName, FileUse use) {
    // The message and its pause wait for the caller: the other nodes need not.
    lock_.reset();
    std::string problem = "cannot be read";
    if (dynamic_cast<const LockWaitExpired*>(&error) != nullptr) {
        problem = "is held by another program";
    } else if (use == FileUse::Write) {
        problem = "cannot be written";
    } else if (error.code() == ErrorCode::FileNotFound) {
        problem = "is missing";
    } else if (error.code() == ErrorCode::InputPastEnd) {
        problem = "is incomplete";
    }
    door_.NewLines(1);
    door_.PrintColor(
        "Quandrix is closed for repairs: its file " + std::string(fileName) + " " + problem + ".",
        {.fg = Color::LightRed, .beep = true, .newLine = true, .centre = true});
    door_.PrintColor("Please tell your SysOp.", {.newLine = true, .centre = true});
    // The whole story for the sysop: on the console, in the error log and in the system
    // log, which is all a sysop without a console has.
    door_.LogError(error.line(), static_cast<int>(error.code()));
    door_.ConsoleNote(error.what(), "Quandrix is closed for repairs: " + std::string(error.what()),
                      NoteKind::Failure);
    door_.NoteEnding({});  // the note above is the ending's line
    door_.Pause(3);
    // The drop file goes back (the caller's time counts), but the end is a failure the
    // sysop must mend, and a host or script that checks the status learns it.
    door_.ExitToBbs(Goodbye::Say, 1);
}

}  // namespace quandrix
