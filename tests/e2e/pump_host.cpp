// A stand-in for a BBS host whose pump stops reading the moment its door is gone, as
// WWIV's does on Linux: it runs the program given on a pseudo-terminal of its own, and
// after each select() takes one byte of the door's output (passed on to the caller with a
// short pause, as a host sending byte by byte to a socket takes) or the caller's bytes
// (passed to the door); then it asks waitpid() whether the door has ended and, if so,
// stops at once: whatever the door wrote that it has not read yet is lost.
//
//   pump_host [--pipes] <program> [arguments...]
//
// With --pipes the door's standard input and output are two pipes instead of a pty.
#include <pty.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
