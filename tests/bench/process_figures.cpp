#include "process_figures.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes.h"

extern char** environ;

namespace quandrix::bench {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Ratio(double measured, double floor) {
    return floor > 0 ? Format("%.2fx", measured / floor) : "-";
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Proc(pid_t pid, const char* name) {
    return ReadText("/proc/" + std::to_string(pid) + "/" + name);
}

long Field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    throw std::runtime_error("no " + key + " in /proc");
}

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

void WaitUntilEnded(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) throw std::runtime_error("waitid failed");
    }
}

Ended Finish(test::PtyTerminal& term) {
    term.Pump(10s);  // returns once the terminal has hung up
    WaitUntilEnded(term.Pid());
    Ended e{CpuMs(term.Pid()), Field(Proc(term.Pid(), "io"), "syscw")};
    if (term.WaitForExit(5s) != 0)
        throw std::runtime_error("the program did not end with status 0");
    return e;
}

namespace {

bool HaveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

}  // namespace

long StraceWaits(pid_t pid, int seconds) {
    if (!HaveStrace()) return -1;
    test::TempDir dir;
    const std::string out = (dir / "summary").string();
    const std::string messages = (dir / "messages").string();
    const std::string target = std::to_string(pid);
    const char* argv[] = {"strace", "-c", "-f", "-o", out.c_str(), "-p", target.c_str(), nullptr};
    // strace's own messages ("Process N attached") go to a file: they tell an idle
    // process that made no call from a process strace could not attach to.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t tracer = -1;
    const int spawned =
        posix_spawnp(&tracer, "strace", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    kill(tracer, SIGINT);
    int status = 0;
    waitpid(tracer, &status, 0);
    long calls = 0;
    const std::string summary = ReadText(out);
    if (summary.find("total") == std::string::npos) {
        // No table: strace prints none when the process made no system call at all while
        // it watched. Only without its "attached" message did it never attach.
        return ReadText(messages).find("attached") != std::string::npos ? 0 : -2;
    }
    // Each line: % time, seconds, usecs/call, calls, [errors,] syscall.
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() < 5) continue;
        const std::string& name = w.back();
        static const char* waits[] = {"poll",         "ppoll",      "select",
                                      "pselect6",     "epoll_wait", "epoll_pwait",
                                      "epoll_pwait2", "nanosleep",  "clock_nanosleep"};
        for (const char* n : waits)
            if (name == n) calls += std::stol(w[3]);
    }
    return calls;
}

}  // namespace quandrix::bench
