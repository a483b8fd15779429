// A stand-in for a BBS host whose pump stops reading the moment its door is gone, as
// WWIV's does on Linux: it runs the program given on a pseudo-terminal of its own, and
// after each select() takes one byte of the door's output (passed on to the caller with a
// short pause, as a host sending byte by byte to a socket takes) or the caller's bytes
// (passed to the door); then it asks waitpid() whether the door has ended and, if so,
// stops at once: whatever the door wrote that it has not read yet is lost.
//
//   pump_host [--pipes] <program> [arguments...]
//   pump_host --tcp <port file> [--door32 <path>] <program> [arguments...]
//
// With --pipes the door's standard input and output are two pipes instead of a pty, and
// the caller is on the pump's own standard input and output.
//
// With --tcp the caller comes over TCP: the pump listens on 127.0.0.1 (the port is written
// into the port file), accepts one caller, starts the door on the pty and pumps between
// the caller's socket and the pty, one byte each way per select(). Without --door32 it is
// a telnet daemon: the socket is closed in the door, the caller is asked for character
// mode and the caller's telnet commands are taken out. With --door32 it is WWIV's STDIO
// exec mode: every "%H" of the file at path becomes the socket's descriptor number (a
// DOOR32.SYS with the caller's handle), and the door keeps the socket open.
#include <netinet/in.h>
#include <pty.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The caller's bytes without telnet commands (IAC and what follows it), as a telnet daemon
// passes them to its program; IAC IAC is one byte 255.
class TelnetFilter {
public:
    std::string Take(std::string_view bytes) {
        std::string out;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (state_ == State::Data) {
                if (byte == 255) {
                    state_ = State::Command;
                } else {
                    out += c;
                }
            } else if (state_ == State::Command) {
                if (byte == 255) {
                    out += c;
                    state_ = State::Data;
                } else if (byte == 250) {
                    state_ = State::Sub;
                } else if (byte >= 251) {
                    state_ = State::Option;
                } else {
                    state_ = State::Data;
                }
            } else if (state_ == State::Option) {
                state_ = State::Data;
            } else if (state_ == State::Sub) {
                if (byte == 255) state_ = State::SubCommand;
            } else {
                state_ = byte == 240 ? State::Data : State::Sub;
            }
        }
        return out;
    }

private:
    enum class State { Data, Command, Option, Sub, SubCommand };
    State state_ = State::Data;
};

// Accepts one caller on 127.0.0.1, the port written into portFile; -1 on failure.
int AcceptCaller(const char* portFile) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return -1;
    }
    { std::ofstream(std::string(portFile) + ".new") << ntohs(address.sin_port) << "\n"; }
    if (rename((std::string(portFile) + ".new").c_str(), portFile) != 0) return -1;
    // Not close-on-exec: WWIV's door inherits the caller's socket.
    const int caller = accept(listener, nullptr, nullptr);
    close(listener);
    return caller;
}

// Every "%H" of the file at path replaced by the descriptor's number.
bool ExpandHandle(const char* path, int fd) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    for (size_t at; (at = text.find("%H")) != std::string::npos;) {
        text.replace(at, 2, std::to_string(fd));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return true;
}

int Status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The TCP host: the caller's socket and the door's pty, one byte each way per select().
int RunTcpHost(const char* portFile, const char* door32, char** program) {
    const int caller = AcceptCaller(portFile);
    if (caller < 0) return 2;
    if (door32 != nullptr && !ExpandHandle(door32, caller)) return 2;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return 2;
    if (child == 0) {
        if (door32 == nullptr) close(caller);
        execvp(program[0], program);
        _exit(127);
    }
    TelnetFilter telnet;
    if (door32 == nullptr) {
        // WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD: character mode.
        WriteAll(caller, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03", 9);
    }
    int status = 0;
    bool callerOpen = true;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(master, &readable);
        if (callerOpen) FD_SET(caller, &readable);
        timeval timeout{0, 10000};
        if (select(std::max(master, caller) + 1, &readable, nullptr, nullptr, &timeout) > 0) {
            char byte = 0;
            if (FD_ISSET(master, &readable) && read(master, &byte, 1) == 1) {
                if (callerOpen) WriteAll(caller, &byte, 1);
                usleep(100);
            }
            if (callerOpen && FD_ISSET(caller, &readable)) {
                if (read(caller, &byte, 1) == 1) {
                    const std::string passed = door32 == nullptr
                                                   ? telnet.Take(std::string_view(&byte, 1))
                                                   : std::string(1, byte);
                    WriteAll(master, passed.data(), passed.size());
                } else {
                    // The caller hung up: the pty's other side goes, as a host closes it.
                    callerOpen = false;
                    close(master);
                    master = -1;
                    break;
                }
            }
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            close(master);
            close(caller);
            return Status(status);
        }
    }
    close(caller);
    waitpid(child, &status, 0);
    return Status(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::string_view(argv[1]) == "--tcp") {
        if (argc < 4) return 2;
        const char* door32 = nullptr;
        char** program = argv + 3;
        if (std::string_view(argv[3]) == "--door32") {
            if (argc < 6) return 2;
            door32 = argv[4];
            program = argv + 5;
        }
        return RunTcpHost(argv[2], door32, program);
    }
    termios raw{};
    if (tcgetattr(0, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    const bool pipes = std::string_view(argv[1]) == "--pipes";
    char** program = argv + (pipes ? 2 : 1);
    if (program[0] == nullptr) return 2;
    int master = -1;  // the door's output is read here; the caller's bytes go to toDoor
    int toDoor = -1;
    pid_t child = -1;
    if (pipes) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return 2;
        child = fork();
        if (child == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            execvp(program[0], program);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        master = out[0];
        toDoor = in[1];
    } else {
        child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            execvp(program[0], program);
            _exit(127);
        }
        toDoor = master;
    }
    if (child < 0) return 2;
    int status = 0;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(0, &readable);
        FD_SET(master, &readable);
        timeval timeout{0, 10000};
        if (select(master + 1, &readable, nullptr, nullptr, &timeout) > 0) {
            if (FD_ISSET(master, &readable)) {
                char byte = 0;
                if (read(master, &byte, 1) == 1) {
                    WriteAll(1, &byte, 1);
                    usleep(100);
                }
            }
            if (FD_ISSET(0, &readable)) {
                char bytes[512];
                const ssize_t n = read(0, bytes, sizeof bytes);
                if (n > 0) WriteAll(toDoor, bytes, static_cast<size_t>(n));
            }
        }
        if (waitpid(child, &status, WNOHANG) == child) break;  // gone: stop reading
    }
    close(master);
    if (toDoor != master) close(toDoor);
    return Status(status);
}
