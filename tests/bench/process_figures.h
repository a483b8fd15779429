// What a process on this system has used, read from /proc: processor time, write()
// calls, and the poll and sleep calls strace -c counts. For a program that has ended the
// figures are read from its zombie before it is reaped, so nothing after its exit counts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pty_terminal.h"

namespace quandrix::bench {

// The middle value (the upper of the two middle ones for an even count; 0 for none).
double Median(std::vector<double> values);
// A figure in a printf format, and a ratio as "1.23x" ("-" without a floor).
std::string Format(const char* format, double value);
std::string Ratio(double measured, double floor);

// A whole file's bytes (empty when it cannot be read).
std::string ReadText(const std::filesystem::path& path);
// /proc/<pid>/<name>.
std::string Proc(pid_t pid, const char* name);
// The number after "key:" at the start of a line of a /proc text (kB for the memory
// figures). Throws std::runtime_error when no line has the key.
long Field(const std::string& text, const std::string& key);
// Processor time (user and system) the process has used, in milliseconds: schedstat in
// nanoseconds, or stat's clock ticks where schedstat is missing.
double CpuMs(pid_t pid);
// Blocks until the process has ended, leaving it unreaped so that /proc still shows its
// totals.
void WaitUntilEnded(pid_t pid);

// What a program that ran on a terminal to its end used.
struct Ended {
    double cpuMs = 0;
    long writes = 0;  // write() calls (syscw): to the terminal and to files
};
// Reads the program's output until the terminal hangs up, then its figures, then reaps
// it. Throws std::runtime_error when it does not end with status 0.
Ended Finish(test::PtyTerminal& term);

// The poll, select, epoll and sleep calls of a process over seconds, counted by strace -c
// attached to it: -1 without strace, -2 when strace could not attach.
long StraceWaits(pid_t pid, int seconds);

}  // namespace quandrix::bench
