// Every save of the game and of the setup program, stopped at each of its writes: a kill
// before the write, a kill halfway through a replacement (its temporary written, not yet
// renamed), a full disk and an I/O error. The writes are found by running each save once
// and writing down every call it makes to the file layer, so that a step added later is
// covered too. Afterwards every file is whole, the old version or the new, the game's
// readers take it, a crack is never counted without its winner, and the next visit leaves
// no temporary behind. The failures are in words where the sysop looks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "console/sysop_console.h"
#include "door_fixture.h"
#include "doorkit/door.h"
#include "drivers/environment.h"
#include "drivers/files.h"
#include "fakes.h"
#include "faulty_file_system.h"
#include "game/data_files.h"
#include "game/data_format.h"
#include "game/game.h"
#include "recording_file_system.h"
#include "setup/setup.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::RecordingFileSystem;
using test::WriteCall;

constexpr int kKilled = 77;

// Replaces a file the way a save killed between writing its temporary and the rename
// leaves it: the temporary, half written, beside the old file; then the process ends.
class TornReplaceFileSystem final : public FileSystemWrapper {
public:
    explicit TornReplaceFileSystem(FileSystem& real) : FileSystemWrapper(real) {}
    void TearAt(const WriteCall& call) { tear_ = call; }

    void ReplaceAtomically(const fs::path& path, std::string_view bytes,
                           ModeRule rule = ModeRule::KeepOld) override {
        if (tear_ && path.filename() == tear_->path.filename() && ++seen_ == tear_->occurrence) {
            std::string temp =
                (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
            const int fd = mkstemp(temp.data());
            if (fd >= 0) {
                const std::string_view half = bytes.substr(0, bytes.size() / 2);
                if (write(fd, half.data(), half.size()) < 0) _exit(kKilled + 1);
            }
            _exit(kKilled);
        }
        target().ReplaceAtomically(path, bytes, rule);
    }
    // Every replacement tears here, as the plain one does.
    void ReplaceAtomicallyWithNext(const fs::path& path, std::string_view bytes,
                                   ModeRule rule = ModeRule::KeepOld) override {
        ReplaceAtomically(path, bytes, rule);
    }
    void ReplaceAtomicallyFromSource(const fs::path& path, ReadSource& source,
                                     const std::vector<WritePiece>& pieces) override {
        FileSystem::ReplaceAtomicallyFromSource(path, source, pieces);
    }

private:
    std::optional<WriteCall> tear_;
    int seen_ = 0;
};

// A door on fakes over a game directory: the layers of files are, from the door down,
// the failing one, the tearing one, the recording one and the disk.
struct Rig {
    explicit Rig(fs::path gameDir)
        : dir(std::move(gameDir)),
          door(Door::Services{
              clock, console, wait, environment,
              [this](const DoorState&, Door::LineKind) -> CallerLine& { return line; }, dir,
              systemLog, files}) {}

    // The caller's terminal answers the ANSI request as a code page 437 terminal, then
    // the caller types keys.
    int PlayGame(const std::string& keys) {
        wait.After(100ms, [this] { line.Arrive("\x1b[1;1R"); });
        wait.After(150ms, [this] { line.Arrive("\x1b[1;3R"); });
        wait.After(3s, [this, keys] { line.Arrive(keys); });
        Game game(door, dir);
        try {
            game.StartGame((dir / "door.cfg").string() + " STDIO");
        } catch (const DoorExit& e) {
            return e.status;
        }
        return 99;
    }

    int RunSetupProgram(std::vector<std::string> answers) {
        test::ScriptedConsole sysop(std::move(answers));
        const int status = RunSetup(sysop, clock, dir, files);
        setupTranscript = sysop.Transcript();
        return status;
    }

    fs::path dir;
    test::FakeClock clock{{1994, 6, 14, 21, 7, 33}};
    test::FakeWait wait{clock};
    SysopConsole console{nullptr, clock};
    MapEnvironment environment;
    test::FakeLine line;
    test::FakeSystemLog systemLog;
    RecordingFileSystem recorder;
    TornReplaceFileSystem tearing{recorder};
    FaultyFileSystem files{tearing};
    std::string setupTranscript;
    Door door;
};

// A save to stop: how the game directory looks before, and what runs.
struct Save {
    const char* name;
    std::function<void(test::TempDir&)> prepare;  // after the common game directory
    std::function<int(Rig&)> run;
};

// gtest names a save by its name in what it prints.
void PrintTo(const Save& save, std::ostream* out) { *out << save.name; }

constexpr const char* kWinningKeys = "\r\rT12\r1\r50\r99\r\r";

const Save kSaves[] = {
    {"Quit", [](test::TempDir&) {}, [](Rig& r) { return r.PlayGame("\r\rq\r"); }},
    {"Misses", [](test::TempDir&) {},
     [](Rig& r) { return r.PlayGame("\r\rT1\r1\r1\r1\rT2\r2\r2\r2\r\r\r\r"); }},
    {"Crack", [](test::TempDir&) {}, [](Rig& r) { return r.PlayGame(kWinningKeys); }},
    {"MaintenanceAndAdmission",
     [](test::TempDir& dir) { dir.Write("maint.dat", "\"06-13-1994\"\r\n"); },
     [](Rig& r) { return r.PlayGame("\r\rq\r"); }},
    {"ReturningVisitor",
     [](test::TempDir& dir) {
         dir.Write("qdusers.dat",
                   "2\r\n\"Nobody\",\"06-14-1994\",1\r\n\"Jane Doe\",\"06-14-1994\",1\r\n");
     },
     [](Rig& r) { return r.PlayGame("\r\rq\r"); }},
    {"SetupReset", [](test::TempDir&) {},
     [](Rig& r) {
         return r.RunSetupProgram(
             {"1", "1", "2", "3", "4", "10", "", "", "", "", "", "", "", "1", "1", "4"});
     }},
    {"SetupStatistics", [](test::TempDir&) {},
     [](Rig& r) {
         return r.RunSetupProgram({"3", "4"});
     }},
};

// The game directory every save starts from: a vault with statistics, a visitor list,
// today's maintenance done, the screens, and Jane Doe's DOOR.SYS.
void PrepareGameDirectory(test::TempDir& dir) {
    VaultConfig config;
    config.colorBulletinPath = "bull/winner.ans";
    config.asciiBulletinPath = "bull/winner.asc";
    config.combination = {12, 1, 50, 99};
    config.prizeLines = {"A new modem", "", "and fame", "", "", "", "the end"};
    config.highNumber = 100;
    config.resetDate = "06-01-1994";
    config.attemptsPerVisit = 2;
    config.visitsPerDay = 3;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    dir.Write("stats.dat", "10\r\n0\r\n4\r\n");
    dir.Write("maint.dat", "\"06-14-1994\"\r\n");
    dir.Write("qdusers.dat", "1\r\n\"Nobody\",\"06-14-1994\",1\r\n");
    dir.Write("qd.log", LogHeader("06-01-1994", "10:00:00"));
    fs::create_directory(dir / "bull");
    for (const char* name :
         {"qd001", "qd003", "qd004", "qd006", "qd007", "qd008", "qd009", "qd010", "qd011"}) {
        dir.Write(std::string(name) + ".dat", std::string("\x1b[s\x1b[1;1H") + name + "\r\n");
    }
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string()));
}

using Snapshot = std::map<std::string, std::string>;  // relative path -> bytes

Snapshot Take(const fs::path& dir) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), dir).string()] = test::TempDir::ReadFile(entry.path());
        }
    }
    return files;
}

void Restore(const fs::path& dir, const Snapshot& files) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
        fs::create_directories((dir / name).parent_path());
        test::TempDir::WriteFile(dir / name, bytes);
    }
}

// What a child leaves for its parent: its exit status, the system log, and the sysop's
// console (the door's, or the setup program's transcript).
struct ChildReport {
    int status = -1;  // exit status, or 128 + signal
    std::string systemLog;
    std::string console;
};

ChildReport InChild(const fs::path& reportFile, const std::function<void(ChildReport&)>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        ChildReport report;
        body(report);
        std::ofstream out(reportFile, std::ios::binary);
        out << report.status << '\n' << report.systemLog << "\n\x01\n" << report.console;
        out.close();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildReport report;
    report.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (report.status != 0) return report;  // it ended where it was stopped
    std::ifstream in(reportFile, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const size_t firstLine = text.find('\n');
    const size_t split = text.find("\n\x01\n");
    report.status = std::stoi(text.substr(0, firstLine));
    report.systemLog = text.substr(firstLine + 1, split - firstLine - 1);
    report.console = text.substr(split + 3);
    return report;
}

void RunSave(Rig& rig, const Save& save, ChildReport& report) {
    report.status = save.run(rig);
    for (const std::string& line : rig.systemLog.lines) report.systemLog += line + "\n";
    for (int row = 1; row <= 25; ++row) report.console += rig.console.RowText(row) + "\n";
    report.console += rig.setupTranscript;
}

// A stop point: where, and how.
enum class Stop { Kill, Tear, DiskFull, IoError };
const char* StopName(Stop stop) {
    switch (stop) {
        case Stop::Kill: return "kill before";
        case Stop::Tear: return "kill halfway through";
        case Stop::DiskFull: return "ENOSPC on";
        case Stop::IoError: return "EIO on";
    }
    return "";
}
const char* OpName(FileOp op) {
    switch (op) {
        case FileOp::Replace: return "replacement";
        case FileOp::WriteInPlace: return "rewrite in place";
        case FileOp::Append: return "append";
        default: return "call";
    }
}

bool IsLeftover(const std::string& name) {
    for (std::string_view file :
         {kSysopCfgName, kStatsName, kVisitorsName, kMaintenanceName, kLogName}) {
        if (IsTemporaryNameFor(fs::path(file), fs::path(name).filename().string())) return true;
    }
    return false;
}

class SavePoints : public ::testing::TestWithParam<Save> {
protected:
    void SetUp() override {
        PrepareGameDirectory(game);
        GetParam().prepare(game);
        before = Take(game.path());
        // The save once, to the end, writing down every call to the file layer.
        const fs::path callsFile = side / "calls";
        const ChildReport done = InChild(side / "report", [&](ChildReport& report) {
            Rig rig(game.path());
            RunSave(rig, GetParam(), report);
            std::ofstream out(callsFile, std::ios::binary);
            test::SaveCalls(out, rig.recorder.calls);
        });
        ASSERT_EQ(done.status, 0) << done.console;
        std::ifstream in(callsFile, std::ios::binary);
        calls = test::LoadCalls(in);
        after = Take(game.path());
    }

    // Every file is one whole version, the old or the new, and the game's readers take it;
    // the log is the old one with some of the new lines; a crack counted has its winner.
    void ExpectWholeFiles(const std::string& where) {
        const Snapshot now = Take(game.path());
        for (const auto& [name, bytes] : now) {
            if (name == "LINTIX.ERR" || name == kLockName || IsLeftover(name)) continue;
            const auto old = before.find(name), fresh = after.find(name);
            const bool isOld = old != before.end() && old->second == bytes;
            const bool isNew = fresh != after.end() && fresh->second == bytes;
            if (name == kLogName && !isOld && !isNew) {
                // Appended: the old log (or the fresh header) with some of the new lines.
                const std::string& full = fresh != after.end() ? fresh->second : std::string();
                const bool grown = full.starts_with(bytes) &&
                                   (old == before.end() || bytes.starts_with(old->second) ||
                                    bytes.starts_with(LogHeader("06-14-1994", "21:07:33")));
                EXPECT_TRUE(grown) << where << ": qd.log is neither old nor new:\n" << bytes;
                continue;
            }
            EXPECT_TRUE(isOld || isNew) << where << ": " << name << " is neither version:\n"
                                        << bytes;
        }
        for (const auto& [name, bytes] : before) {
            if (name != kLockName) {
                EXPECT_TRUE(now.contains(name)) << where << ": " << name << " is gone";
            }
        }
        try {
            const VaultConfig config = ReadVaultConfig(game.path(), RealFileSystem::Instance());
            const VaultStats stats = ReadVaultStats(game.path(), RealFileSystem::Instance());
            (void)ReadVisitorList(game.path(), RealFileSystem::Instance());
            (void)ReadMaintenanceDate(game.path(), RealFileSystem::Instance());
            const VaultStats old = ParseVaultStats(before.at(std::string(kStatsName)), kStatsName);
            if (stats.timesCracked > old.timesCracked) {
                EXPECT_TRUE(config.IsCracked()) << where << ": a crack counted without its winner";
                EXPECT_EQ(config.winnerName, "Jane Doe") << where;
            }
        } catch (const Error& e) {
            ADD_FAILURE() << where << ": a file the game cannot read: " << e.what();
        }
    }

    // The next caller's visit runs to its end and leaves no temporary behind.
    void ExpectCleanNextVisit(const std::string& where) {
        const ChildReport next = InChild(side / "report", [&](ChildReport& report) {
            Rig rig(game.path());
            report.status = rig.PlayGame("\r\rq\r");
        });
        EXPECT_EQ(next.status, 0) << where << ": the next visit";
        for (const auto& [name, bytes] : Take(game.path())) {
            EXPECT_FALSE(IsLeftover(name)) << where << ": the next visit left " << name;
        }
        try {
            (void)ReadVaultConfig(game.path(), RealFileSystem::Instance());
            (void)ReadVaultStats(game.path(), RealFileSystem::Instance());
            (void)ReadVisitorList(game.path(), RealFileSystem::Instance());
        } catch (const Error& e) {
            ADD_FAILURE() << where << ": after the next visit: " << e.what();
        }
    }

    // The save of GetParam() in a child, stopped at `call` as `stop` says.
    ChildReport RunStopped(const WriteCall& call, Stop stop) {
        return InChild(side / "report", [&](ChildReport& r) {
            Rig rig(game.path());
            Fault fault;
            fault.op = call.op;
            fault.fileName = call.path.filename().string();
            fault.occurrence = call.occurrence;
            if (stop == Stop::Kill) fault.exitStatus = kKilled;
            if (stop == Stop::DiskFull) fault.err = ENOSPC;
            if (stop == Stop::IoError) fault.err = EIO;
            if (stop == Stop::Tear) {
                rig.tearing.TearAt(call);
            } else {
                rig.files.Inject(fault);
            }
            RunSave(rig, GetParam(), r);
        });
    }

    // A write that failed (disk full or an I/O error) at `call`: the file it could not
    // write is as it was, and the reason reaches the sysop where a sysop reads it.
    void ExpectFailureReported(const WriteCall& call, Stop stop, const ChildReport& report,
                               const std::string& where, bool isSetup) {
        const int err = stop == Stop::DiskFull ? ENOSPC : EIO;
        const std::string reason = std::strerror(err);
        // The visit ends through the kit's exits (or the setup program stops), and
        // the file it could not write is as it was.
        EXPECT_TRUE(report.status == 0 || report.status == 1) << where << ": " << report.status;
        const std::string name = fs::relative(call.path, game.path()).string();
        const Snapshot now = Take(game.path());
        if (name != "LINTIX.ERR") {
            EXPECT_EQ(now.contains(name), call.before.has_value()) << where;
            if (call.before && now.contains(name)) {
                EXPECT_EQ(now.at(name), *call.before) << where << ": the old file is not intact";
            }
        }
        if (isSetup) {
            EXPECT_EQ(report.status, 1) << where;
            EXPECT_NE(report.console.find(reason), std::string::npos) << where << "\n"
                                                                      << report.console;
        } else {
            EXPECT_NE(report.systemLog.find(reason), std::string::npos)
                << where << ": not in the system log:\n"
                << report.systemLog;
            // On the console too, unless the visit went on past it (a bulletin
            // that cannot be written does not cost the winner the win).
            if (!name.starts_with("bull/")) {
                EXPECT_NE(report.console.find(reason), std::string::npos)
                    << where << ": not on the console:\n"
                    << report.console;
            }
            // Where the kit ends the program for it (status 1, not the game's
            // "closed for repairs", which ends 1 too), the kit's words for the code
            // are in the system log too.
            const bool closedForRepairs =
                report.systemLog.find("closed for repairs") != std::string::npos;
            if (report.status == 1 && !closedForRepairs) {
                const char* words =
                    stop == Stop::DiskFull ? "Disk Full (error 61)" : "Device I/O Error (error 57)";
                EXPECT_NE(report.systemLog.find(words), std::string::npos) << where << ":\n"
                                                                           << report.systemLog;
            }
            // The door's code for it in the error log, where that can be written.
            const std::string entry = stop == Stop::DiskFull ? "ERROR #  61 " : "ERROR #  57 ";
            if (name != "LINTIX.ERR") {
                ASSERT_TRUE(now.contains("LINTIX.ERR")) << where;
                EXPECT_NE(now.at("LINTIX.ERR").find(entry), std::string::npos)
                    << where << ": " << now.at("LINTIX.ERR");
            }
        }
    }

    test::TempDir game, side;
    Snapshot before, after;
    std::vector<WriteCall> calls;
};

TEST_P(SavePoints, EveryWriteStoppedLeavesWholeFilesAndSaysWhy) {
    ASSERT_FALSE(calls.empty());
    const bool isSetup = std::string(GetParam().name).starts_with("Setup");
    int stopped = 0;
    for (const WriteCall& call : calls) {
        for (const Stop stop : {Stop::Kill, Stop::Tear, Stop::DiskFull, Stop::IoError}) {
            if (stop == Stop::Tear && call.op != FileOp::Replace) continue;
            const std::string where = std::string(StopName(stop)) + " " + OpName(call.op) + " " +
                                      std::to_string(call.occurrence) + " of " +
                                      call.path.filename().string();
            SCOPED_TRACE(where);
            Restore(game.path(), before);
            const ChildReport report = RunStopped(call, stop);
            ++stopped;
            ExpectWholeFiles(where);
            if (stop == Stop::Kill || stop == Stop::Tear) {
                EXPECT_EQ(report.status, kKilled) << where;
            } else {
                ExpectFailureReported(call, stop, report, where, isSetup);
            }
            ExpectCleanNextVisit(where);
            if (HasFailure()) return;  // one stop point's story is enough to read
        }
    }
    std::cout << GetParam().name << ": " << stopped << " stopped runs at " << calls.size()
              << " writes:";
    for (const WriteCall& call : calls) {
        std::cout << " " << OpName(call.op) << " " << call.occurrence << " of "
                  << call.path.filename().string() << ";";
    }
    std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(EverySave, SavePoints, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandrix
