// What the end-to-end tests of the direct service (telnet, SSH, web) share: free ports on
// loopback, the node's lock and DOOR.SYS as the node program leaves them.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quandrix::test {

inline bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A TCP port on loopback that nobody listens on now, for a server the test starts. Tests
// run side by side, so the port is leased for as long as this process lives (an abstract
// Unix socket named after it, which the kernel lets only one process bind), and it lies
// below the kernel's range of ports for outgoing connections: no other test and no
// connection is handed the same port before the server binds it.
inline int FreePort() {
    static std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = std::uniform_int_distribution<int>(20000, 32000)(random);
        const int lease = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        const std::string text = "quandrix-test-port-" + std::to_string(port);
        std::memcpy(name.sun_path + 1, text.data(), text.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
        if (::bind(lease, reinterpret_cast<sockaddr*>(&name), size) != 0) {
            ::close(lease);
            continue;
        }
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (free) return port;  // the lease stays open
        ::close(lease);
    }
    return -1;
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

// Whether a server listens on the port on loopback, seen in /proc/net/tcp rather than by
// connecting: a connection to the telnet service would start a node program, which would
// take a node the test then expects free.
inline bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

inline bool WaitUntilAccepts(int port, std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!Listening(port)) {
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
