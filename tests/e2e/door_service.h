// What the end-to-end tests of the direct service (telnet, SSH, web) share: free ports on
// loopback, the node's lock and DOOR.SYS as the node program leaves them.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quandrix::test {

inline bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A TCP port on loopback that nobody listens on now.
inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(s);
        return -1;
    }
    ::close(s);
    return ntohs(a.sin_port);
}

// A connection to the port on loopback (-1 when nobody listens).
inline int Connect(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    return -1;
}

inline bool Accepts(int port) {
    const int s = Connect(port);
    if (s >= 0) ::close(s);
    return s >= 0;
}

inline bool WaitUntilAccepts(int port, std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!Accepts(port)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Line n (from 1) of a drop file, without its line end.
inline std::string LineOf(const std::string& bytes, int n) {
    size_t start = 0;
    for (int i = 1; i < n && start != std::string::npos; ++i) {
        start = bytes.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    std::string line = bytes.substr(start, bytes.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The DOOR.SYS the node program writes for a caller, as the door finds it (52 lines, CR
// LF); the date and time lines (17, 43 and 44) are taken from written, which the clock
// decides.
inline std::string ExpectedDoorSys(const std::string& written, int node, const std::string& name,
                                   const std::string& address, const std::string& nodeDir,
                                   const std::string& game, const std::string& sysop) {
    const std::string today = LineOf(written, 17), now = LineOf(written, 44);
    const std::string n = std::to_string(node);
    const std::vector<std::string> lines = {"COM1:",
                                            "38400",
                                            "8",
                                            n,
                                            "38400",
                                            "Y",
                                            "N",
                                            "N",
                                            "N",
                                            name,
                                            address,
                                            "",
                                            "",
                                            "",
                                            "10",
                                            "1",
                                            today,
                                            "3600",
                                            "60",
                                            "GR",
                                            "24",
                                            "N",
                                            "",
                                            "",
                                            "12/31/99",
                                            "0",
                                            "Z",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            nodeDir + "/",
                                            game + "/",
                                            sysop,
                                            name,
                                            "00:00",
                                            "Y",
                                            "N",
                                            "Y",
                                            "7",
                                            "0",
                                            LineOf(written, 43),
                                            now,
                                            "00:00",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            "0",
                                            "0"};
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Whether the node's door has ended (its lock is free) within the time.
inline bool NodeFreed(const std::filesystem::path& nodes, int node, std::chrono::seconds within) {
    const auto lock = nodes / ("node" + std::to_string(node)) / "lock";
    const auto deadline = std::chrono::steady_clock::now() + within;
    do {
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        if (free) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace quandrix::test
