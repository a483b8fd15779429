// The door's signal handling. A caller who hangs up, or a BBS that stops the door, must end
// the visit cleanly (drop file written back, the terminal given back as it was); a write to
// a line the caller has left must not kill the door; and a crash must not leave the
// caller's terminal in raw mode.
//
// After InstallDoorSignals():
//   - SIGPIPE is ignored: a write to a closed line fails with EPIPE instead.
//   - SIGHUP, SIGTERM, SIGINT and SIGQUIT set the process-wide hangup flag and write a
//     byte to a self-pipe, whose read end (SignalWakeFd) PollWait watches, so a signal
//     ends a wait at once. The lines report carrier loss while the flag is set.
//   - Every other signal whose default action ends the process (SIGSEGV, SIGBUS, SIGFPE,
//     SIGABRT, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2,
//     SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals) runs the
//     terminal restore hooks, then the signal's default action takes over (a core dump
//     where it makes one). Only SIGKILL cannot be caught. Of these, the ones after
//     SIGILL are taken over only while they have their default action, so a handler
//     set on purpose before (a profiler's SIGPROF) stays.
#pragma once

namespace quandrix {

// Installs the handlers described above. Safe to call more than once. Throws Error when
// the self-pipe cannot be made.
void InstallDoorSignals();

// Whether SIGHUP, SIGTERM, SIGINT or SIGQUIT arrived since InstallDoorSignals().
bool HangupRequested();

// The read end of the self-pipe (non-blocking), readable after a hangup signal; -1 before
// InstallDoorSignals(). Whoever waits on it drains it.
int SignalWakeFd();

// Registers a function that puts a terminal back the way it was found. It runs from a
// signal handler, so it may only make async-signal-safe calls (tcsetattr, write, ...).
// Registering the same function twice keeps one entry. Throws Error when the table is full.
void AddTerminalRestoreHook(void (*hook)());

// Runs the registered hooks, the last registered first: from the fatal-signal handler,
// and on the door's normal ways out.
void RunTerminalRestoreHooks();

}  // namespace quandrix
