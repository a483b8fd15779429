// Benchmarks of what the door must be fast or frugal at, measured on the built door on a
// pseudo-terminal: the time from start to ANSI detected for a caller on STDIO, and the
// processor time the door uses while it waits for a key.
//
//   door_bench <kit_door> <drop-file fixture> [idle seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fakes.h"
#include "pty_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system processor time of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: door_bench <kit_door> <DOOR.SYS> [idle seconds]\n";
        return 2;
    }
    const int idleSeconds = argc > 3 ? std::stoi(argv[3]) : 10;
    quandrix::test::TempDir dir;
    std::filesystem::copy_file(argv[2], dir / "DOOR.SYS");
    dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nBench BBS\nSam\nSysop\n");

    quandrix::test::PtyTerminal::Options options;
    options.argv = {argv[1], (dir / "door.cfg").string(), "STDIO"};
    options.cwd = dir.path();
    const auto start = Clock::now();
    quandrix::test::PtyTerminal caller(options);
    if (!caller.WaitForText("ANSI: yes", std::chrono::seconds(5))) {
        std::cerr << "the door did not detect ANSI\n";
        return 1;
    }
    const double detectMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!caller.WaitForText("Type a line:")) return 1;

    const double cpuBefore = CpuSeconds(caller.Pid());
    const auto idleStart = Clock::now();
    caller.Pump(std::chrono::seconds(idleSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const double cpu = CpuSeconds(caller.Pid()) - cpuBefore;

    std::printf("start to ANSI detected:      %8.1f ms\n", detectMs);
    std::printf("CPU while waiting for a key: %8.3f %% of a core (%.2f s CPU in %.1f s)\n",
                100.0 * cpu / wall, cpu, wall);
    caller.Type("x\r\r");
    caller.WaitForExit();
    return 0;
}
