// What the stress runs of build/quandrix share: a game directory made from the template
// with limits no caller reaches, a caller's drop file and kit configuration, the door
// started on a pseudo-terminal (its caller on that terminal, or on a socket), and the
// checks of what a run leaves behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "drivers/file_system.h"
#include "drivers/system_clock.h"
#include "fakes.h"
#include "game/data_files.h"
#include "game/data_format.h"
#include "pty_terminal.h"

namespace quandrix::test {

using namespace std::chrono_literals;

// The drop file of the run: Synchronet's DOOR.SYS for the caller, with minutesLeft left.
inline std::string StressDoorSys(int minutesLeft) {
    std::string bytes = TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                          "dropfiles/synchronet-linux-native/DOOR.SYS");
    size_t start = 0;
    for (int i = 1; i < 19; ++i) start = bytes.find('\n', start) + 1;
    bytes.replace(start, bytes.find('\n', start) - start, std::to_string(minutesLeft));
    return bytes;
}

class StressNode {
public:
    explicit StressNode(int minutesLeft = 45) {
        dir.CopyFilesFrom(QUANDRIX_SHARE_DIR);
        const std::string today = DateText(SystemClock().Now());
        VaultConfig config = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        config.combination = {7, 3, 9, 1};
        config.highNumber = 10;
        config.attemptsPerVisit = 2147483647;
        config.visitsPerDay = 2147483647;
        WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
        WriteMaintenanceDate(dir.path(), today, RealFileSystem::Instance());
        WriteVisitorList(dir.path(), PlaceholderVisitorList(today), RealFileSystem::Instance());
        dir.Write("DOOR.SYS", StressDoorSys(minutesLeft));
        dir.Write("door.cfg", KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
    }

    // Makes the drop file look old, so that its write-back shows.
    void AgeDropFile() {
        std::filesystem::last_write_time(dir / "DOOR.SYS",
                                         std::filesystem::file_time_type::clock::now() - 24h);
        written_ = std::filesystem::last_write_time(dir / "DOOR.SYS");
    }
    bool DropFileWrittenBack() const {
        return std::filesystem::last_write_time(dir / "DOOR.SYS") != written_;
    }

    // The door for a caller on its terminal (STDIO), or on socket (SOCKET=n) with its
    // console on the terminal. Starts are taken one at a time across threads, so that no
    // door inherits another's socket or terminal.
    std::unique_ptr<PtyTerminal> Start(std::optional<int> socket = std::nullopt) {
        static std::mutex starting;
        std::lock_guard<std::mutex> one(starting);
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_BINARY, (dir / "door.cfg").string(),
                        socket ? "SOCKET=" + std::to_string(*socket) : "STDIO"};
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        if (socket) fcntl(*socket, F_SETFD, 0);  // the door's end goes across exec
        auto door = std::make_unique<PtyTerminal>(options);
        if (socket) close(*socket);
        return door;
    }

    // A socket pair, both ends close-on-exec: [0] the caller's, [1] the door's.
    static std::pair<int, int> SocketPair() {
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error("socketpair");
        }
        return {ends[0], ends[1]};
    }

    // What is wrong with the game's files: empty when every one is read by the game.
    std::string UnreadableFiles() const {
        try {
            (void)ReadVaultConfig(dir.path(), RealFileSystem::Instance());
            (void)ReadVaultStats(dir.path(), RealFileSystem::Instance());
            (void)ReadVisitorList(dir.path(), RealFileSystem::Instance());
            (void)ReadMaintenanceDate(dir.path(), RealFileSystem::Instance());
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }

    TempDir dir;

private:
    std::filesystem::file_time_type written_;
};

// The processes still in the session (or process group) the door led: none once it
// has ended.
inline std::string ProcessesLeftBy(pid_t leader) {
    std::string left;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return left;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0) continue;
        // A process may end while it is looked at: its file then reads as nothing.
        char bytes[1024] = {};
        const int fd =
            open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = read(fd, bytes, sizeof bytes - 1);
        close(fd);
        if (n <= 0) continue;
        const std::string stat(bytes, static_cast<size_t>(n));
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0, pgrp = 0, session = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) {
            continue;
        }
        if (pgrp == leader || session == leader) left += stat.substr(0, close + 1) + " ";
    }
    closedir(proc);
    return left;
}

// The peak resident memory of a running process, in kB (VmHWM), or -1.
inline long PeakResidentKb(pid_t pid) {
    char bytes[4096] = {};
    const int fd = open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, bytes, sizeof bytes - 1);
    close(fd);
    if (n <= 0) return -1;
    const char* line = strstr(bytes, "VmHWM:");
    return line == nullptr ? -1 : strtol(line + 6, nullptr, 10);
}

// Reads what waits on a socket without blocking; answers the door's cursor-position
// requests as a code page 437 terminal does (the first at column 1, the second, after
// the probe's two bytes, at column 3). Returns false once the door's end is closed.
class SocketCaller {
public:
    explicit SocketCaller(int fd) : fd_(fd) {}
    ~SocketCaller() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

    bool Poll(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
        char buffer[8192];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        received_.append(buffer, static_cast<size_t>(n));
        tail_.append(buffer, static_cast<size_t>(n));
        for (size_t at; (at = tail_.find("\x1b[6n")) != std::string::npos;) {
            Send(answers_++ == 0 ? "\x1b[1;1R" : "\x1b[1;3R");
            tail_.erase(0, at + 4);
        }
        if (tail_.size() > 8) tail_.erase(0, tail_.size() - 8);
        return true;
    }
    // Sends what the socket takes now; returns how many bytes it took.
    size_t Send(std::string_view bytes) {
        const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    const std::string& Received() const { return received_; }

private:
    int fd_;
    std::string tail_;
    int answers_ = 0;
    std::string received_;
};

}  // namespace quandrix::test
