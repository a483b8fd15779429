// What the end-to-end tests of the direct service (telnet, SSH, web) share: free ports on
// loopback, the service started as the sysop guide starts it, the node's lock and
// DOOR.SYS as the service leaves them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A connection to the port on 127.0.0.1 from another loopback address (127.0.0.2, ...),
// as a caller from elsewhere.
inline int ConnectFrom(const std::string& from, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(s);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    return -1;
}

// Reads from the socket until the text arrives, the connection ends or the time is up.
inline std::string HearUntil(int fd, const std::string& text, std::chrono::milliseconds within) {
    std::string heard;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (heard.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
        char bytes[4096];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0) break;
        heard.append(bytes, static_cast<size_t>(n));
    }
    return heard;
}

// A connection to the port on loopback (-1 when nobody listens).
inline int Connect(int port) { return ConnectFrom("127.0.0.1", port); }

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

// Whether what a caller received clears the screen after the last line of the sign-in
// and before the door began (its first position request), so that the door's first
// screen does not stand under the sign-in's lines.
inline bool ClearedAfterSignIn(const std::string& received) {
    const size_t door = received.find("\x1b[6n");
    if (door == std::string::npos) return false;
    size_t signIn = 0;
    for (const char* line : {"Your name:", "Password:", "Welcome back"}) {
        const size_t at = received.rfind(line, door);
        if (at != std::string::npos) signIn = std::max(signIn, at);
    }
    const size_t cleared = received.rfind("\x1b[2J", door);
    return cleared != std::string::npos && cleared > signIn;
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

// The accounts of the sysop guide, made when missing: the service's own and the doors'
// (a tested service started as root runs as them, as a real one does).
constexpr const char* kServiceAccount = "quandrix-node";
constexpr const char* kDoorAccount = "quandrix-door";
inline bool MakeAccount(const std::string& name) {
    if (::getpwnam(name.c_str()) != nullptr) return true;
    return std::system(("useradd --system --shell /usr/sbin/nologin --no-create-home "
                        "--home-dir /nonexistent " +
                        name + " >/dev/null 2>&1")
                           .c_str()) == 0 &&
           ::getpwnam(name.c_str()) != nullptr;
}

// quandrix-node serve, in a process group of its own, with the settings given plus the
// telnet and web ports chosen here. As root it runs as the sysop guide says (the
// service's and the doors' accounts, the game the doors'); otherwise as this user.
class ServiceProcess {
public:
    // programs: a directory with quandrix and quandrix-node that the accounts may reach.
    ServiceProcess(const std::filesystem::path& programs, const std::filesystem::path& game,
                   const std::filesystem::path& config, const std::filesystem::path& service,
                   const std::filesystem::path& work, const std::string& settings)
        : log_(work / "service.log") {
        telnet = FreePort();
        web = FreePort();
        std::string text = "telnet = 127.0.0.1:" + std::to_string(telnet) +
                           "\nweb = 127.0.0.1:" + std::to_string(web) + "\n" + settings;
        if (::geteuid() == 0) {
            MakeAccount(kServiceAccount);
            MakeAccount(kDoorAccount);
            text +=
                std::string("user = ") + kServiceAccount + "\ndoor_user = " + kDoorAccount + "\n";
            std::system(("chown -R " + std::string(kDoorAccount) + ": " + game.string()).c_str());
        }
        std::ofstream(work / "settings") << text;
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            ::dup2(log, STDERR_FILENO);
            const std::string program = (programs / "quandrix-node").string();
            ::execl(program.c_str(), program.c_str(), "serve", game.c_str(), config.c_str(),
                    service.c_str(), (work / "settings").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Listening(telnet) && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ServiceProcess() { Stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool Running() const { return pid > 0 && Listening(telnet); }
    // Stops the service (SIGTERM) and waits for it; its doors hang up with it.
    int Stop() {
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    std::string Log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    int telnet = -1;
    int web = -1;
    pid_t pid = -1;

private:
    std::filesystem::path log_;
};

}  // namespace quandrix::test
