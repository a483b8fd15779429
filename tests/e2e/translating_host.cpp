// A stand-in for a BBS host that translates its doors' code page 437 output into UTF-8
// for its callers: runs the program given on a pseudo-terminal of its own, passes the
// caller's bytes to it unchanged and its output to the caller with bytes 128-255 turned
// into their Unicode characters.
//
//   translating_host <program> [arguments...]
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "console/cp437.h"

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    termios raw{};
    if (tcgetattr(0, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {master, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        char buffer[4096];
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // the door ended
            std::string out;
            for (ssize_t i = 0; i < n; ++i) {
                const auto byte = static_cast<unsigned char>(buffer[i]);
                if (byte < 128) {
                    out += static_cast<char>(byte);
                } else {
                    quandrix::AppendUtf8(out, quandrix::Cp437ToUnicode(byte));
                }
            }
            if (!WriteAll(1, out)) break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0) break;  // the caller hung up
            if (!WriteAll(master, std::string(buffer, static_cast<size_t>(n)))) break;
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
