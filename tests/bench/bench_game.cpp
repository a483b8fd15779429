/*
 * Builds a game directory, starts the door on pseudo-terminals and plays it, waiting for each
 * expected screen before typing the next keys. A GameDir sets up the shared files first; Caller
 * then writes one node's files and returns the configuration path that Start hands to the door.
 * ScriptedVisit runs that whole path and keeps the bytes received, which CatCpuMs can send again
 * as a floor. A wait that fails throws with the screen's text, so a visit that went astray yields
 * no figures.
 */
#include "bench_game.h"

#include <stdexcept>

#include "base/clock.h"
#include "drivers/file_system.h"
#include "drivers/system_clock.h"
#include "game/data_files.h"

namespace quandrix::bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::PtyTerminal;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// Holds programs by reference, so it must outlive this object. The template is copied first
// because the configuration changed below is read from that copy.
GameDir::GameDir(const Programs& programs) : programs_(programs) {
    dir_.CopyFilesFrom(programs.share);
    today_ = DateText(SystemClock().Now());
    VaultConfig config = ReadVaultConfig(dir_.path(), RealFileSystem::Instance());
    // The scripted guess is 5 four times: within the high number of 10, yet equal to none of
    // these, so it misses.
    config.combination = {7, 3, 9, 1};
    config.highNumber = 10;
    config.attemptsPerVisit = 5;
    config.visitsPerDay = 9999;
    config.resetDate = today_;
    WriteVaultConfig(dir_.path(), config, RealFileSystem::Instance());
    WriteVaultStats(dir_.path(), {}, RealFileSystem::Instance());
    WriteMaintenanceDate(dir_.path(), today_, RealFileSystem::Instance());
    WriteVisitorList(dir_.path(), PlaceholderVisitorList(today_), RealFileSystem::Instance());
}

// Each node number has its own subdirectory, so doors running together do not share a drop file. A
// second call for the same node overwrites both files.
std::string GameDir::Caller(const std::string& name, int node) const {
    const fs::path nodeDir = dir_.path() / ("node" + std::to_string(node));
    fs::create_directories(nodeDir);
    std::string bytes = ReadText(programs_.doorSys);
    const auto replaceLine = [&](int number, const std::string& text) {
        size_t start = 0;
        for (int i = 1; i < number; ++i) start = bytes.find('\n', start) + 1;
        bytes.replace(start, bytes.find('\n', start) - start, text);
    };
    replaceLine(4, std::to_string(node));
    replaceLine(10, name);
    TempDir::WriteFile(nodeDir / "door.sys", bytes);
    TempDir::WriteFile(nodeDir / "door.cfg",
                       test::KitConfiguration((nodeDir / "DOOR.SYS").string(), "\n"));
    return (nodeDir / "door.cfg").string();
}

std::unique_ptr<PtyTerminal> GameDir::Start(const std::string& callerConfig, bool answers,
                                            const std::vector<std::string>& wrapper) const {
    PtyTerminal::Options options;
    // The wrapper's words come first, making the door's command line their arguments; with no
    // wrapper the door itself is argv[0].
    options.argv = wrapper;
    for (const std::string& arg : {programs_.door, callerConfig, std::string("STDIO")})
        options.argv.push_back(arg);
    options.cwd = dir_.path();
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    options.answerQueries = answers;
    return std::make_unique<PtyTerminal>(options);
}

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

namespace {

// The tries left that the game screen shows, after the caller's attempts.
void ExpectTriesLeft(PtyTerminal& term, int left) {
    // The leading blank keeps a 14 from passing for a 4.
    const std::string text = " " + std::to_string(left);
    if (!term.WaitForRowText(11, text, 10s) || term.Row(11).find(text) == std::string::npos)
        throw std::runtime_error("the game screen does not show " + text + " tries:\n" +
                                 term.ScreenText());
}

}  // namespace

void Expect(PtyTerminal& term, std::string_view text, std::chrono::milliseconds timeout) {
    if (!term.WaitForText(text, timeout))
        throw std::runtime_error("no \"" + std::string(text) + "\" on the screen:\n" +
                                 term.ScreenText());
}

// Title and statistics, each ended with Enter, up to the game screen's menu.
void ToTheMenu(PtyTerminal& term, std::chrono::milliseconds timeout) {
    Expect(term, "to Continue", timeout);
    term.Type("\r");
    Expect(term, "The last player to attempt", timeout);
    term.Type("\r");
    Expect(term, "Quandrix was reset on", timeout);
}

// The scripted visit: title, statistics, three wrong attempts (each waited for), quit.
Visit ScriptedVisit(const GameDir& game, const std::string& callerConfig,
                    const std::vector<std::string>& wrapper) {
    // Taken before the door starts, so the wall time includes its start-up.
    const auto start = Clock::now();
    auto term = game.Start(callerConfig, true, wrapper);
    ToTheMenu(*term);
    for (int i = 1; i <= kWrongAttempts; ++i) {
        term->Type("T5\r5\r5\r5\r");
        // With five attempts a visit the count goes 4, 3, 2, so tries remain when Q is typed.
        ExpectTriesLeft(*term, 5 - i);
    }
    term->Type("Q");
    Expect(*term, "to Continue");
    term->Type("\r");
    Visit v;
    // Finish comes before the output is copied, so that the farewell's bytes are in it too.
    v.ended = Finish(*term);
    v.wallMs = MillisSince(start);
    v.output = term->RawOutput();
    if (term->ScreenText().find("Thank you for using Quandrix!") == std::string::npos)
        throw std::runtime_error("the visit did not end with the farewell:\n" + term->ScreenText());
    return v;
}

// cat of the bytes to a terminal of the same kind: the floor of sending them.
double CatCpuMs(const std::string& bytes) {
    // The directory must live until cat has ended, as its destructor would take the file away.
    TempDir dir;
    dir.Write("output", bytes);
    return ProgramCpuMs({"cat", (dir / "output").string()});
}

double ProgramCpuMs(const std::vector<std::string>& argv) {
    PtyTerminal::Options options;
    options.argv = argv;
    PtyTerminal term(options);
    return Finish(term).cpuMs;
}

}  // namespace quandrix::bench
