// Benchmarks of the built game on pseudo-terminals, printed as one table: each figure
// measured in this run beside its floor (the same work done by cat or /bin/true in the
// same run) or its goal, and the ratio. They are measurements, not pass-or-fail tests; a
// run that could not measure a figure says BROKEN beside it and ends with status 1.
//
//   door_bench <quandrix> <template game directory> <DOOR.SYS> [idle seconds] [idle nodes]
//              [parts]
//
// parts, when given, is a comma-separated list of the parts to run (visit, startup,
// title, idle, contended, visitors); all of them run otherwise.
//
// Processor time is read from /proc/<pid>/schedstat (nanoseconds on the processor, user
// and system together), and for a program that has ended, from its zombie just before it
// is reaped (waitid with WNOWAIT), together with the count of write() calls (syscw of
// /proc/<pid>/io). Wake-ups of an idle node are counted by strace -c when strace is
// installed, and always as voluntary context switches.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "drivers/clock.h"
#include "fakes.h"
#include "game/data_files.h"
#include "pty_terminal.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quandrix::test::PtyTerminal;
using quandrix::test::TempDir;
using Clock = std::chrono::steady_clock;

struct Settings {
    std::string door;     // the game's program
    fs::path share;       // the template of a game directory
    fs::path doorSys;     // a DOOR.SYS to give each caller
    int idleSeconds = 20;
    int idleNodes = 200;
    int contendedNodes = 50;
    int visitsPerContendedNode = 4;
    int repeats = 5;  // runs of each single-process figure; the median is shown
};

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Proc(pid_t pid, const char* name) {
    return ReadText("/proc/" + std::to_string(pid) + "/" + name);
}

// The number after "key:" in a /proc text of such lines (kB for the memory figures).
long Field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    throw std::runtime_error("no " + key + " in /proc");
}

// Processor time (user and system) the process has used, in milliseconds.
double CpuMs(pid_t pid) {
    const std::string schedstat = Proc(pid, "schedstat");
    if (!schedstat.empty()) return static_cast<double>(std::stoull(schedstat)) / 1e6;
    // Without schedstat: utime and stime of stat, in clock ticks.
    const std::string stat = Proc(pid, "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i >= 14) ticks += std::stol(field);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Blocks until the process has ended, leaving it unreaped so that /proc still shows its
// totals.
void WaitUntilEnded(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) throw std::runtime_error("waitid failed");
    }
}

// What a program that ran on a terminal to its end used.
struct Ended {
    double cpuMs = 0;
    long writes = 0;
};

Ended Finish(PtyTerminal& term) {
    term.Pump(10s);  // returns once the terminal has hung up
    WaitUntilEnded(term.Pid());
    Ended e{CpuMs(term.Pid()), Field(Proc(term.Pid(), "io"), "syscw")};
    if (term.WaitForExit(5s) != 0) throw std::runtime_error("the program did not end with status 0");
    return e;
}

// A game directory made from the template, its vault set for the bench: four numbers up
// to 10, five attempts a visit, many visits a day, maintenance already done today.
class GameDir {
public:
    explicit GameDir(const Settings& s) : settings_(s) {
        dir_.CopyFilesFrom(s.share);
        today_ = quandrix::DateText(quandrix::SystemClock().Now());
        quandrix::VaultConfig config = quandrix::ReadVaultConfig(dir_.path());
        config.combination = {7, 3, 9, 1};
        config.highNumber = 10;
        config.attemptsPerVisit = 5;
        config.visitsPerDay = 9999;
        config.resetDate = today_;
        quandrix::WriteVaultConfig(dir_.path(), config);
        quandrix::WriteVaultStats(dir_.path(), {});
        quandrix::WriteMaintenanceDate(dir_.path(), today_);
        quandrix::WriteVisitorList(dir_.path(), quandrix::PlaceholderVisitorList(today_));
    }

    const fs::path& path() const { return dir_.path(); }
    const std::string& today() const { return today_; }

    // The kit configuration of a caller on node n, with the caller's DOOR.SYS beside it.
    std::string Caller(const std::string& name, int node) const {
        const fs::path nodeDir = dir_.path() / ("node" + std::to_string(node));
        fs::create_directories(nodeDir);
        std::string bytes = ReadText(settings_.doorSys);
        const auto replaceLine = [&](int number, const std::string& text) {
            size_t start = 0;
            for (int i = 1; i < number; ++i) start = bytes.find('\n', start) + 1;
            bytes.replace(start, bytes.find('\n', start) - start, text);
        };
        replaceLine(4, std::to_string(node));
        replaceLine(10, name);
        TempDir::WriteFile(nodeDir / "door.sys", bytes);
        TempDir::WriteFile(nodeDir / "door.cfg", quandrix::test::KitConfiguration(
                                                     (nodeDir / "DOOR.SYS").string(), "\n"));
        return (nodeDir / "door.cfg").string();
    }

    std::unique_ptr<PtyTerminal> Start(const std::string& callerConfig, bool answers = true) const {
        PtyTerminal::Options options;
        options.argv = {settings_.door, callerConfig, "STDIO"};
        options.cwd = dir_.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        options.answerQueries = answers;
        return std::make_unique<PtyTerminal>(options);
    }

private:
    const Settings& settings_;
    TempDir dir_;
    std::string today_;
};

void Expect(PtyTerminal& term, std::string_view text, std::chrono::milliseconds timeout = 10s) {
    if (!term.WaitForText(text, timeout))
        throw std::runtime_error("no \"" + std::string(text) + "\" on the screen:\n" + term.ScreenText());
}

// Title and statistics, each ended with Enter, up to the game screen's menu.
void ToTheMenu(PtyTerminal& term, std::chrono::milliseconds timeout = 10s) {
    Expect(term, "to Continue", timeout);
    term.Type("\r");
    Expect(term, "The last player to attempt", timeout);
    term.Type("\r");
    Expect(term, "Quandrix was reset on", timeout);
}

// The tries left that the game screen shows, after the caller's attempts.
void ExpectTriesLeft(PtyTerminal& term, int left) {
    const std::string text = " " + std::to_string(left);
    if (!term.WaitForRowText(11, text, 10s) || term.Row(11).find(text) == std::string::npos)
        throw std::runtime_error("the game screen does not show " + text + " tries:\n" + term.ScreenText());
}

// The screens and prompts of the scripted visit: title, statistics, the menu before each
// attempt and before quitting, four numbers an attempt, Enter after quitting, farewell.
constexpr int kWrongAttempts = 3;
constexpr int kScriptedPrompts = 1 + 1 + (kWrongAttempts + 1) + 4 * kWrongAttempts + 1 + 1;

struct Visit {
    Ended ended;
    double wallMs = 0;
    std::string output;
};

// The scripted visit: title, statistics, three wrong attempts (each waited for), quit.
Visit ScriptedVisit(const GameDir& game, const std::string& callerConfig) {
    const auto start = Clock::now();
    auto term = game.Start(callerConfig);
    ToTheMenu(*term);
    for (int i = 1; i <= kWrongAttempts; ++i) {
        term->Type("T5\r5\r5\r5\r");
        ExpectTriesLeft(*term, 5 - i);
    }
    term->Type("Q");
    Expect(*term, "to Continue");
    term->Type("\r");
    Visit v;
    v.ended = Finish(*term);
    v.wallMs = MillisSince(start);
    v.output = term->RawOutput();
    if (term->ScreenText().find("Thank you for using Quandrix!") == std::string::npos)
        throw std::runtime_error("the visit did not end with the farewell:\n" + term->ScreenText());
    return v;
}

// cat of the bytes to a terminal of the same kind: the floor of sending them.
double CatCpuMs(const std::string& bytes) {
    TempDir dir;
    dir.Write("output", bytes);
    PtyTerminal::Options options;
    options.argv = {"cat", (dir / "output").string()};
    PtyTerminal term(options);
    return Finish(term).cpuMs;
}

// --- the table ---------------------------------------------------------------------

struct Row {
    std::string figure, measured, goal, ratio;
};

std::vector<Row> rows;
std::vector<std::string> broken;

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Ratio(double measured, double floor) {
    return floor > 0 ? Format("%.2fx", measured / floor) : "-";
}

void Add(std::string figure, std::string measured, std::string goal = "", std::string ratio = "") {
    rows.push_back({std::move(figure), std::move(measured), std::move(goal), std::move(ratio)});
}

// Runs one part of the bench; a part that fails adds a BROKEN row and its reason.
void Part(const std::string& name, const std::function<void()>& measure) {
    std::fprintf(stderr, "measuring: %s\n", name.c_str());
    try {
        measure();
    } catch (const std::exception& e) {
        Add(name, "BROKEN");
        broken.push_back(name + ": " + e.what());
    }
}

void PrintTable(const Settings& s) {
    size_t w[3] = {6, 8, 12};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.figure.size());
        w[1] = std::max(w[1], r.measured.size());
        w[2] = std::max(w[2], r.goal.size());
    }
    std::printf("\nQuandrix benchmarks: %u cores, %d idle nodes for %d s, median of %d runs\n\n",
                std::thread::hardware_concurrency(), s.idleNodes, s.idleSeconds, s.repeats);
    std::printf("| %-*s | %*s | %-*s | %s\n", int(w[0]), "figure", int(w[1]), "measured",
                int(w[2]), "floor / goal", "ratio");
    std::printf("|-%s-|-%s-|-%s-|------\n", std::string(w[0], '-').c_str(),
                std::string(w[1], '-').c_str(), std::string(w[2], '-').c_str());
    for (const Row& r : rows) {
        std::printf("| %-*s | %*s | %-*s | %s\n", int(w[0]), r.figure.c_str(), int(w[1]),
                    r.measured.c_str(), int(w[2]), r.goal.c_str(), r.ratio.c_str());
    }
    for (const std::string& reason : broken) std::printf("\nBROKEN %s\n", reason.c_str());
}

// --- the parts ---------------------------------------------------------------------

void MeasureVisit(const Settings& s) {
    GameDir game(s);
    std::vector<double> cpu, catCpu, wall;
    long writes = 0;
    size_t bytes = 0;
    for (int i = 0; i < s.repeats; ++i) {
        const Visit v = ScriptedVisit(game, game.Caller("Visitor " + std::to_string(i), 1));
        cpu.push_back(v.ended.cpuMs);
        wall.push_back(v.wallMs);
        catCpu.push_back(CatCpuMs(v.output));
        writes = v.ended.writes;  // the same script writes the same each time
        bytes = v.output.size();
    }
    const double visit = Median(cpu), floor = Median(catCpu);
    Add("scripted visit: CPU", Format("%.2f ms", visit), Format("cat %.2f ms, <= 2x", floor),
        Ratio(visit, floor));
    Add("scripted visit: cat of its bytes, CPU", Format("%.2f ms", floor), "(floor)");
    Add("scripted visit: write() calls", std::to_string(writes), "< 40", Ratio(writes, 40));
    Add("scripted visit: writes per screen/prompt",
        Format("%.1f", double(writes) / kScriptedPrompts),
        "<= 2 (" + std::to_string(kScriptedPrompts) + " prompts)",
        Ratio(double(writes) / kScriptedPrompts, 2));
    Add("scripted visit: bytes out", std::to_string(bytes));
    Add("scripted visit: wall (caller waits for each screen)", Format("%.1f ms", Median(wall)));
}

void MeasureStartUp(const Settings& s) {
    GameDir game(s);
    const std::string caller = game.Caller("Starter", 1);
    std::vector<double> cpu, wall, trueCpu, trueWall;
    for (int i = 0; i < s.repeats * 2; ++i) {
        auto start = Clock::now();
        {
            auto term = game.Start(caller, false);
            if (!term->WaitForOutput("\x1b[6n"))
                throw std::runtime_error("the door sent no position request:\n" + term->ScreenText());
            wall.push_back(MillisSince(start));
            cpu.push_back(CpuMs(term->Pid()));
        }
        start = Clock::now();
        PtyTerminal::Options options;
        options.argv = {"/bin/true"};
        PtyTerminal term(options);
        trueCpu.push_back(Finish(term).cpuMs);
        trueWall.push_back(MillisSince(start));
    }
    Add("exec to position request (ESC[6n): CPU", Format("%.2f ms", Median(cpu)),
        Format("/bin/true %.2f ms, <= 2x", Median(trueCpu)), Ratio(Median(cpu), Median(trueCpu)));
    Add("exec to position request (ESC[6n): wall", Format("%.2f ms", Median(wall)),
        Format("/bin/true %.2f ms, <= 2x", Median(trueWall)), Ratio(Median(wall), Median(trueWall)));
}

// Exec to the title drawn for a caller whose terminal answers the position request at
// once, and beside it the path of a caller whose terminal never answers: the door waits
// for the answer, then tells the caller it needs ANSI.
void MeasureTitle(const Settings& s) {
    GameDir game(s);
    const std::string caller = game.Caller("Starter", 1);
    for (const bool ansi : {true, false}) {
        std::vector<double> cpu, wall;
        for (int i = 0; i < (ansi ? s.repeats : 1); ++i) {
            const auto start = Clock::now();
            auto term = game.Start(caller, ansi);
            Expect(*term, ansi ? "to Continue" : "This Door requires ANSI");
            wall.push_back(MillisSince(start));
            cpu.push_back(CpuMs(term->Pid()));
        }
        Add(ansi ? "exec to title drawn, ANSI caller answering at once"
                 : "exec to \"requires ANSI\" shown, caller never answering",
            Format("%.1f ms", Median(wall)), Format("CPU %.2f ms", Median(cpu)));
    }
}

bool HaveStrace() {
    return std::system("command -v strace >/dev/null 2>&1") == 0;
}

// poll-like calls of one process over seconds, counted by strace -c; -1 without strace,
// -2 when strace could not attach (it prints no summary then).
long StraceWaits(pid_t pid, int seconds) {
    if (!HaveStrace()) return -1;
    TempDir dir;
    const std::string out = (dir / "summary").string();
    const std::string target = std::to_string(pid);
    const char* argv[] = {"strace", "-c", "-f", "-o", out.c_str(), "-p", target.c_str(), nullptr};
    pid_t tracer = -1;
    if (posix_spawnp(&tracer, "strace", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    kill(tracer, SIGINT);
    int status = 0;
    waitpid(tracer, &status, 0);
    long calls = 0;
    const std::string summary = ReadText(out);
    if (summary.find("total") == std::string::npos) return -2;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() < 5) continue;
        const std::string& name = w.back();
        static const char* waits[] = {"poll", "ppoll", "select", "pselect6", "epoll_wait",
                                      "epoll_pwait", "epoll_pwait2", "nanosleep", "clock_nanosleep"};
        for (const char* n : waits)
            if (name == n) calls += std::stol(w[3]);
    }
    return calls;
}

void MeasureIdle(const Settings& s) {
    GameDir game(s);
    std::vector<std::unique_ptr<PtyTerminal>> nodes;
    for (int i = 0; i < s.idleNodes; ++i) {
        nodes.push_back(game.Start(game.Caller("Idler " + std::to_string(i), i + 1)));
        ToTheMenu(*nodes.back(), 30s);
    }
    std::vector<double> before;
    for (auto& n : nodes) before.push_back(CpuMs(n->Pid()));
    const long switchesBefore = Field(Proc(nodes[0]->Pid(), "status"), "voluntary_ctxt_switches");
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(s.idleSeconds));
    const double wallMs = MillisSince(start);
    double cpu = 0;
    for (size_t i = 0; i < nodes.size(); ++i) cpu += CpuMs(nodes[i]->Pid()) - before[i];
    const long switches =
        Field(Proc(nodes[0]->Pid(), "status"), "voluntary_ctxt_switches") - switchesBefore;
    const double percent = 100.0 * cpu / wallMs;
    Add("idle at the menu: " + std::to_string(s.idleNodes) + " STDIO nodes, CPU",
        Format("%.3f %%", percent) + " of a core", "< 0.1 %", Ratio(percent, 0.1));
    Add("idle at the menu: one node, voluntary context switches",
        Format("%.1f / min", 60000.0 * double(switches) / wallMs), "only for time limits");

    std::vector<double> hwm, pss;
    for (auto& n : nodes) {
        hwm.push_back(double(Field(Proc(n->Pid(), "status"), "VmHWM")));
        pss.push_back(double(Field(Proc(n->Pid(), "smaps_rollup"), "Pss")));
    }
    const double maxHwm = *std::max_element(hwm.begin(), hwm.end());
    Add("memory with " + std::to_string(s.idleNodes) + " nodes: peak resident (VmHWM), largest node",
        Format("%.2f MB", maxHwm / 1024),
        Format("< 4 MB (median %.2f MB)", Median(hwm) / 1024), Ratio(maxHwm / 1024, 4));
    Add("memory with " + std::to_string(s.idleNodes) + " nodes: proportional (Pss) per node",
        Format("%.2f MB", Median(pss) / 1024));

    const long waits = StraceWaits(nodes[0]->Pid(), s.idleSeconds);
    Add("idle at the menu: one node, poll/sleep calls (strace -c)",
        waits == -1   ? "no strace"
        : waits == -2 ? "strace could not attach"
                      : Format("%.1f / min", 60.0 * double(waits) / s.idleSeconds),
        "only for time limits");
}

// Fifty doors on one game directory, each making visits one after another: visits a
// second, and the totals in the data files compared with the visits made.
void MeasureContended(const Settings& s) {
    GameDir game(s);
    const int nodes = s.contendedNodes, each = s.visitsPerContendedNode;
    std::vector<std::string> configs;
    for (int i = 0; i < nodes; ++i) configs.push_back(game.Caller("Contender " + std::to_string(i), i + 1));
    std::atomic<int> failed{0};
    std::vector<std::string> reasons(nodes);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < nodes; ++i) {
        threads.emplace_back([&, i] {
            try {
                for (int v = 0; v < each; ++v) {
                    auto term = game.Start(configs[i]);
                    ToTheMenu(*term, 60s);
                    term->Type("T5\r5\r5\r5\rQ\r");  // one miss, quit, Enter
                    if (term->WaitForExit(60s) != 0) throw std::runtime_error("a visit did not end with 0");
                }
            } catch (const std::exception& e) {
                ++failed;
                reasons[i] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = MillisSince(start) / 1000;
    for (const std::string& r : reasons)
        if (!r.empty()) throw std::runtime_error(r);
    const int visits = nodes * each;
    const quandrix::VaultStats stats = quandrix::ReadVaultStats(game.path());
    const quandrix::VisitorList visitors = quandrix::ReadVisitorList(game.path());
    std::string wrong;
    if (stats.gamesPlayed != visits) wrong += " games played " + std::to_string(stats.gamesPlayed);
    if (stats.wrongGuesses != visits) wrong += " wrong guesses " + std::to_string(stats.wrongGuesses);
    if (visitors.count() != nodes + 1) wrong += " visitors " + std::to_string(visitors.count());
    for (const quandrix::VisitorEntry& e : visitors.entries) {
        if (e.name != "Nobody" && e.visits != each)
            wrong += " " + e.name + " " + std::to_string(e.visits) + " visits";
    }
    // The game log has one line for each caller entering.
    const std::string log = ReadText(game.path() / "qd.log");
    int entered = 0;
    for (size_t at = 0; (at = log.find(" entered Quandrix ", at)) != std::string::npos; ++at) ++entered;
    if (entered != visits) wrong += " log lines of callers entering " + std::to_string(entered);
    if (!wrong.empty())
        throw std::runtime_error("after " + std::to_string(visits) + " visits the files count:" + wrong);
    Add(std::to_string(nodes) + " nodes contending: visits a second",
        Format("%.1f / s", visits / seconds),
        std::to_string(visits) + " visits, totals exact");
}

void MeasureVisitorLists(const Settings& s) {
    double smallest = 0;
    for (const int size : {10, 1000, 100000}) {
        GameDir game(s);
        quandrix::VisitorList list;
        for (int i = 0; i < size; ++i) list.entries.push_back({"Visitor " + std::to_string(i), game.today(), 1});
        std::vector<double> cpu, wall;
        for (int i = 0; i < s.repeats; ++i) {
            quandrix::WriteVisitorList(game.path(), list);  // every run adds the same one caller
            const Visit v = ScriptedVisit(game, game.Caller("Newcomer", 1));
            cpu.push_back(v.ended.cpuMs);
            wall.push_back(v.wallMs);
        }
        const double median = Median(cpu);
        if (size == 10) smallest = median;
        Add("scripted visit, visitor list of " + std::to_string(size) + ": CPU",
            Format("%.2f ms", median), Format("wall %.1f ms", Median(wall)),
            size == 10 ? "" : Ratio(median, smallest) + " of 10");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: door_bench <quandrix> <template game directory> <DOOR.SYS> "
                     "[idle seconds] [idle nodes]\n";
        return 2;
    }
    Settings s;
    s.door = fs::absolute(argv[1]).string();
    s.share = fs::absolute(argv[2]);
    s.doorSys = fs::absolute(argv[3]);
    if (argc > 4) s.idleSeconds = std::stoi(argv[4]);
    if (argc > 5) s.idleNodes = std::stoi(argv[5]);
    const std::string parts = argc > 6 ? "," + std::string(argv[6]) + "," : "";
    signal(SIGPIPE, SIG_IGN);

    const auto run = [&](const char* key, const std::string& name, const std::function<void()>& measure) {
        if (parts.empty() || parts.find("," + std::string(key) + ",") != std::string::npos)
            Part(name, measure);
    };
    run("visit", "scripted visit", [&] { MeasureVisit(s); });
    run("startup", "exec to position request", [&] { MeasureStartUp(s); });
    run("title", "exec to title drawn", [&] { MeasureTitle(s); });
    run("idle", "idle nodes and memory", [&] { MeasureIdle(s); });
    run("contended", "contended nodes", [&] { MeasureContended(s); });
    run("visitors", "visitor lists", [&] { MeasureVisitorLists(s); });
    PrintTable(s);
    return broken.empty() ? 0 : 1;
}
