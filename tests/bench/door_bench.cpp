// Benchmarks of the built game on pseudo-terminals, printed as one table: each figure
// measured in this run beside its floor (the same work done by cat or /bin/true in the
// same run) or its goal, and the ratio. They are measurements, not pass-or-fail tests; a
// run that could not measure a figure says BROKEN beside it and ends with status 1.
//
//   door_bench <quandrix> <template game directory> <DOOR.SYS> [idle seconds] [idle nodes]
//              [parts]
//
// parts, when given, is a comma-separated list of the parts to run (visit, startup,
// title, idle, contended, visitors, and the direct service's service-memory,
// service-title, service-signins, service-idle); all of them run otherwise.
//
// Processor time is read from /proc/<pid>/schedstat (nanoseconds on the processor, user
// and system together), and for a program that has ended, from its zombie just before it
// is reaped (waitid with WNOWAIT), together with the count of write() calls (syscw of
// /proc/<pid>/io). Wake-ups of an idle node are counted by strace -c when strace is
// installed, and always as voluntary context switches.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_game.h"
#include "drivers/file_system.h"
#include "fakes.h"
#include "game/data_files.h"
#include "process_figures.h"
#include "pty_terminal.h"
#include "service_bench.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quandrix::bench;
using quandrix::test::PtyTerminal;
using Clock = std::chrono::steady_clock;

// What the bench starts, and how long and how wide its parts run.
// The scripted visit and the visits with visitor lists, each measured beside its floor, are
// run this many times as often as the other single-process figures.
constexpr int kVisitRunsPerRepeat = 3;

struct Settings : Programs {
    int idleSeconds = 20;
    int idleNodes = 200;
    int contendedNodes = 50;
    int visitsPerContendedNode = 4;
    int repeats = 5;  // runs of each single-process figure; the median is shown
};

// --- the table ---------------------------------------------------------------------

struct Row {
    std::string figure, measured, goal, ratio;
};

std::vector<Row> rows;
std::vector<std::string> broken;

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
    std::printf(
        "\nQuandrix benchmarks: %u cores, %d idle nodes for %d s, median of %d runs (the "
        "visits beside their floors: %d runs, their ratios the median of each run's own)\n\n",
        std::thread::hardware_concurrency(), s.idleNodes, s.idleSeconds, s.repeats,
        kVisitRunsPerRepeat * s.repeats);
    std::printf("| %-*s | %*s | %-*s | %s\n", int(w[0]), "figure", int(w[1]), "measured", int(w[2]),
                "floor / goal", "ratio");
    std::printf("|-%s-|-%s-|-%s-|------\n", std::string(w[0], '-').c_str(),
                std::string(w[1], '-').c_str(), std::string(w[2], '-').c_str());
    for (const Row& r : rows) {
        std::printf("| %-*s | %*s | %-*s | %s\n", int(w[0]), r.figure.c_str(), int(w[1]),
                    r.measured.c_str(), int(w[2]), r.goal.c_str(), r.ratio.c_str());
    }
    for (const std::string& reason : broken) std::printf("\nBROKEN %s\n", reason.c_str());
}

// --- the parts ---------------------------------------------------------------------

// With QUANDRIX_BENCH_KEEP set to a directory, the bytes the caller received in a visit
// and the game directory after it (every data file and the drop file written back) are
// copied there under the name given, for comparing two builds with cmp.
void Keep(const std::string& name, const GameDir& game, const Visit& v) {
    const char* keep = std::getenv("QUANDRIX_BENCH_KEEP");
    if (keep == nullptr || *keep == '\0') return;
    const fs::path to = fs::path(keep) / name;
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(game.path(), to / "game", fs::copy_options::recursive);
    quandrix::test::TempDir::WriteFile(to / "caller.out", v.output);
}

// The fsync calls of one scripted visit, counted by strace in a visit of its own (not
// measured): -1 without strace.
int VisitFsyncs(const GameDir& game, const std::string& caller) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
    quandrix::test::TempDir dir;
    const std::string out = (dir / "fsyncs").string();
    ScriptedVisit(game, caller, {"strace", "-f", "-qq", "-e", "trace=fsync,fdatasync", "-o", out});
    const std::string trace = ReadText(out);
    int calls = 0;
    for (size_t at = 0; (at = trace.find("sync(", at)) != std::string::npos; ++at) ++calls;
    return calls;
}

// The processor time of `saves` crash-safe saves of a small file in dir, without the
// start and end of the program that makes them (which `cat` already counts): the program
// reads its own processor clock around the saves. Taking its whole run less that of a run
// with no save, as the bench did before, measures the same but adds the noise of two
// starts to a figure of a few tenths of a millisecond.
double SavesCpuMs(const fs::path& dir, int saves) {
    quandrix::test::TempDir scratch;
    const fs::path figure = scratch / "saves";
    ProgramCpuMs({QUANDRIX_SAVE_FLOOR, dir.string(), std::to_string(saves), figure.string()});
    const std::string nanoseconds = ReadText(figure);
    if (nanoseconds.empty()) throw std::runtime_error("the save floor wrote no figure");
    return std::stod(nanoseconds) / 1e6;
}

void MeasureVisit(const Settings& s) {
    GameDir game(s);
    // One visit first, not measured, so that every measured one finds the game directory
    // as the visits before it left it (its log created, the files in the cache); then the
    // fsync calls of a visit, counted in one of its own (strace slows what it watches).
    ScriptedVisit(game, game.Caller("Visitor", 1));
    const int fsyncs = VisitFsyncs(game, game.Caller("Visitor", 1));
    // The saves are made in the game directory's file system, as the visit's are.
    const fs::path floorDir = game.path() / "floor";
    fs::create_directories(floorDir);
    // Each run measures the visit and, right after it, its floors, and keeps the run's own
    // ratios: the machine's speed drifts over a bench run (on a virtual machine, by a third
    // within minutes), and a ratio of figures taken at different moments measures the drift
    // as well as the door.
    std::vector<double> cpu, catCpu, savesCpu, wall, toCat, toFloor;
    long writes = 0;
    size_t bytes = 0;
    // Three times as many runs as the other parts make: this ratio stands against the
    // tightest goal, its floor (cat above all) varies most from run to run, and a run is
    // quick.
    for (int i = 0; i < kVisitRunsPerRepeat * s.repeats; ++i) {
        const Visit v = ScriptedVisit(game, game.Caller("Visitor " + std::to_string(i), 1));
        if (i == 0) Keep("visit", game, v);
        const double cat = CatCpuMs(v.output);
        cpu.push_back(v.ended.cpuMs);
        wall.push_back(v.wallMs);
        catCpu.push_back(cat);
        if (cat > 0) toCat.push_back(v.ended.cpuMs / cat);
        if (fsyncs >= 0) {
            const double saves = SavesCpuMs(floorDir, fsyncs);
            savesCpu.push_back(saves);
            if (cat + saves > 0) toFloor.push_back(v.ended.cpuMs / (cat + saves));
        }
        writes = v.ended.writes;  // the same script writes the same each time
        bytes = v.output.size();
    }
    const double visit = Median(cpu), floor = Median(catCpu);
    const auto runsRatio = [](const std::vector<double>& ratios) {
        return ratios.empty() ? std::string("-") : Format("%.2fx", Median(ratios));
    };
    Add("scripted visit: CPU", Format("%.2f ms", visit), Format("cat %.2f ms, <= 2x", floor),
        runsRatio(toCat));
    Add("scripted visit: cat of its bytes, CPU", Format("%.2f ms", floor), "(floor)");
    if (fsyncs < 0) {
        Add("scripted visit: CPU against cat and its saves", "no strace", "<= 1.25x");
    } else {
        Add("scripted visit: fsync calls", std::to_string(fsyncs), "(every save synced)");
        Add("scripted visit: " + std::to_string(fsyncs) + " crash-safe small-file saves, CPU",
            Format("%.2f ms", Median(savesCpu)), "(floor, beyond start-up)");
        Add("scripted visit: CPU against cat and its saves", Format("%.2f ms", visit),
            Format("%.2f ms, <= 1.25x", floor + Median(savesCpu)), runsRatio(toFloor));
    }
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
                throw std::runtime_error("the door sent no position request:\n" +
                                         term->ScreenText());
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
        Format("/bin/true %.2f ms, <= 2x", Median(trueWall)),
        Ratio(Median(wall), Median(trueWall)));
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
    Add("memory with " + std::to_string(s.idleNodes) +
            " nodes: peak resident (VmHWM), largest node",
        Format("%.2f MB", maxHwm / 1024), Format("<= 1.5 MB (median %.2f MB)", Median(hwm) / 1024),
        Ratio(maxHwm / 1024, 1.5));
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
    for (int i = 0; i < nodes; ++i)
        configs.push_back(game.Caller("Contender " + std::to_string(i), i + 1));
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
                    if (term->WaitForExit(60s) != 0)
                        throw std::runtime_error("a visit did not end with 0");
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
    const quandrix::VaultStats stats =
        quandrix::ReadVaultStats(game.path(), quandrix::RealFileSystem::Instance());
    const quandrix::VisitorList visitors =
        quandrix::ReadVisitorList(game.path(), quandrix::RealFileSystem::Instance());
    std::string wrong;
    if (stats.gamesPlayed != visits) wrong += " games played " + std::to_string(stats.gamesPlayed);
    if (stats.wrongGuesses != visits)
        wrong += " wrong guesses " + std::to_string(stats.wrongGuesses);
    if (visitors.count() != nodes + 1) wrong += " visitors " + std::to_string(visitors.count());
    for (const quandrix::VisitorEntry& e : visitors.entries) {
        if (e.name != "Nobody" && e.visits != each)
            wrong += " " + e.name + " " + std::to_string(e.visits) + " visits";
    }
    // The game log has one line for each caller entering.
    const std::string log = ReadText(game.path() / "qd.log");
    int entered = 0;
    for (size_t at = 0; (at = log.find(" entered Quandrix ", at)) != std::string::npos; ++at)
        ++entered;
    if (entered != visits) wrong += " log lines of callers entering " + std::to_string(entered);
    if (!wrong.empty())
        throw std::runtime_error("after " + std::to_string(visits) +
                                 " visits the files count:" + wrong);
    Add(std::to_string(nodes) + " nodes contending: visits a second",
        Format("%.1f / s", visits / seconds), std::to_string(visits) + " visits, totals exact");
}

// The scripted visit with today's visitor list holding many other callers, beside dd
// reading the same list, writing it anew and syncing it.
void MeasureVisitorLists(const Settings& s) {
    double smallest = 0;
    for (const int size : {10, 1000, 100000, 1000000}) {
        GameDir game(s);
        quandrix::VisitorList list;
        for (int i = 0; i < size; ++i)
            list.entries.push_back({"Visitor " + std::to_string(i), game.today(), 1});
        const fs::path visitors = game.path() / "qdusers.dat";
        // Each run is the visit and, right after it, dd: the ratio to dd is the median of
        // the runs' own, as for the scripted visit.
        std::vector<double> cpu, wall, ddCpu, toDd;
        for (int i = 0; i < kVisitRunsPerRepeat * s.repeats; ++i) {
            quandrix::WriteVisitorList(
                game.path(), list,
                quandrix::RealFileSystem::Instance());  // every run adds the same one caller
            const Visit v = ScriptedVisit(game, game.Caller("Newcomer", 1));
            if (i == 0) Keep("visitors-" + std::to_string(size), game, v);
            cpu.push_back(v.ended.cpuMs);
            wall.push_back(v.wallMs);
            const double dd = ProgramCpuMs({"dd", "if=" + visitors.string(),
                                            "of=" + (game.path() / "copy").string(), "bs=1M",
                                            "conv=fsync", "status=none"});
            ddCpu.push_back(dd);
            if (dd > 0) toDd.push_back(v.ended.cpuMs / dd);
        }
        const double median = Median(cpu), dd = Median(ddCpu);
        if (size == 10) smallest = median;
        const bool goal = size == 1000000;
        Add("scripted visit, visitor list of " + std::to_string(size) + ": CPU",
            Format("%.2f ms", median),
            Format("dd %.2f ms", dd) + (goal ? ", <= 3x" : "") +
                Format(", wall %.1f ms", Median(wall)),
            (toDd.empty() ? std::string("-") : Format("%.2fx", Median(toDd))) + " of dd" +
                (size == 10 ? "" : ", " + Ratio(median, smallest) + " of 10"));
    }
}

// The service's part holds a thousand connections, each a descriptor at both ends (the
// service started here inherits the limit).
void RaiseDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Each part runs in a fresh process of its own, after the system has written out what the
// part before it left to write (sync), so that no part inherits another's state: its heap,
// its threads, or the disk still busy with the last part's saves. Its rows join the table.
void RunInItsOwnProcess(const char* key, const char* name, const Settings& s, int argc,
                        char** argv) {
    quandrix::test::TempDir dir;
    const std::string rowsFile = (dir / "rows").string();
    ::sync();
    std::vector<std::string> args(argv, argv + std::min(argc, 6));
    while (args.size() < 6)
        args.push_back(args.size() == 4 ? std::to_string(s.idleSeconds)
                                        : std::to_string(s.idleNodes));
    args.push_back(key);
    const std::string command = [&] {
        std::string c = "QUANDRIX_BENCH_ROWS='" + rowsFile + "'";
        for (const std::string& a : args) c += " '" + a + "'";
        return c;
    }();
    if (std::system(command.c_str()) != 0) {
        Add(name, "BROKEN");
        broken.push_back(std::string(name) + ": its process failed");
        return;
    }
    std::istringstream lines(ReadText(rowsFile));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '!') {
            broken.push_back(line.substr(1));
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        f.resize(4);
        Add(f[0], f[1], f[2], f[3]);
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
    RaiseDescriptorLimit();
    const ServiceBench service{
        s, QUANDRIX_NODE_PROGRAM, s.idleSeconds, s.repeats,
        [](std::string figure, std::string measured, std::string goal, std::string ratio) {
            Add(std::move(figure), std::move(measured), std::move(goal), std::move(ratio));
        }};

    struct PartName {
        const char* key;
        const char* name;
        std::function<void()> measure;
    };
    const PartName all[] = {
        {"visit", "scripted visit", [&] { MeasureVisit(s); }},
        {"startup", "exec to position request", [&] { MeasureStartUp(s); }},
        {"title", "exec to title drawn", [&] { MeasureTitle(s); }},
        {"idle", "idle nodes and memory", [&] { MeasureIdle(s); }},
        {"contended", "contended nodes", [&] { MeasureContended(s); }},
        {"visitors", "visitor lists", [&] { MeasureVisitorLists(s); }},
        {"service-memory", "the service's memory per caller",
         [&] { MeasureServiceMemory(service); }},
        {"service-title", "the service's first screen and sign-in",
         [&] { MeasureServiceTitle(service); }},
        {"service-signins", "200 sign-ins at once", [&] { MeasureServiceSignIns(service); }},
        {"service-idle", "1,000 idle connections", [&] { MeasureServiceIdle(service); }},
    };
    const auto chosen = [&](const char* key) {
        return parts.empty() || parts.find("," + std::string(key) + ",") != std::string::npos;
    };

    // A part's own process writes its rows to the file QUANDRIX_BENCH_ROWS names.
    if (const char* rowsFile = std::getenv("QUANDRIX_BENCH_ROWS")) {
        for (const PartName& p : all)
            if (chosen(p.key)) Part(p.name, p.measure);
        std::FILE* out = std::fopen(rowsFile, "w");
        if (out == nullptr) return 2;
        for (const Row& r : rows)
            std::fprintf(out, "%s\t%s\t%s\t%s\n", r.figure.c_str(), r.measured.c_str(),
                         r.goal.c_str(), r.ratio.c_str());
        for (const std::string& reason : broken) std::fprintf(out, "!%s\n", reason.c_str());
        std::fclose(out);
        return 0;
    }
    for (const PartName& p : all) {
        if (chosen(p.key)) RunInItsOwnProcess(p.key, p.name, s, argc, argv);
    }
    PrintTable(s);
    return broken.empty() ? 0 : 1;
}
