// The game as the bench drives it: a game directory made from the template with its
// vault set for the bench, callers' configurations, and the scripted visit.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "process_figures.h"
#include "pty_terminal.h"

namespace quandrix::bench {

// What the bench starts: the game's program, the template of a game directory, and a
// DOOR.SYS to give each caller.
struct Programs {
    std::string door;
    std::filesystem::path share;
    std::filesystem::path doorSys;
};

// A game directory made from the template, its vault set for the bench: four numbers up
// to 10, five attempts a visit, many visits a day, maintenance already done today.
class GameDir {
public:
    explicit GameDir(const Programs& programs);

    const std::filesystem::path& path() const { return dir_.path(); }
    const std::string& today() const { return today_; }

    // The kit configuration of a caller on node n, with the caller's DOOR.SYS beside it.
    std::string Caller(const std::string& name, int node) const;
    // The door for that caller on STDIO of a new terminal; answers: whether the terminal
    // answers the position request (the ANSI detection).
    // wrapper: a program and its arguments that run the door (strace, to count its calls).
    std::unique_ptr<test::PtyTerminal> Start(const std::string& callerConfig, bool answers = true,
                                             const std::vector<std::string>& wrapper = {}) const;

private:
    const Programs& programs_;
    test::TempDir dir_;
    std::string today_;
};

// Throws std::runtime_error, with the screen, when the text does not appear in time.
void Expect(test::PtyTerminal& term, std::string_view text,
            std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Title and statistics, each ended with Enter, up to the game screen's menu.
void ToTheMenu(test::PtyTerminal& term,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The screens and prompts of the scripted visit: title, statistics, the menu before each
// attempt and before quitting, four numbers an attempt, Enter after quitting, farewell.
inline constexpr int kWrongAttempts = 3;
inline constexpr int kScriptedPrompts = 1 + 1 + (kWrongAttempts + 1) + 4 * kWrongAttempts + 1 + 1;

struct Visit {
    Ended ended;
    double wallMs = 0;
    std::string output;  // every byte the caller's terminal received
};
// The scripted visit: title, statistics, three wrong attempts (each waited for), quit.
// Throws std::runtime_error when the game does not go as the script expects.
Visit ScriptedVisit(const GameDir& game, const std::string& callerConfig,
                    const std::vector<std::string>& wrapper = {});

// Processor time of cat sending the bytes to a terminal of the same kind: the floor of
// sending them.
double CatCpuMs(const std::string& bytes);

// Processor time of a program run to its end on a terminal of the same kind.
double ProgramCpuMs(const std::vector<std::string>& argv);

double MillisSince(std::chrono::steady_clock::time_point start);

}  // namespace quandrix::bench
