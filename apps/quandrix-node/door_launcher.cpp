#include "door_launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include "base/errors.h"

namespace quandrix::node {
namespace {

int gChildren[2] = {-1, -1};  // SIGCHLD's self-pipe in the launcher

void OnChild(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(gChildren[1], &byte, 1);
    errno = saved;
}

// Receives one request: the node's number and two descriptors.
bool Receive(int socket, int* node, int* terminal, int* lock) {
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec data{node, sizeof *node};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n != static_cast<ssize_t>(sizeof *node)) return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(2 * sizeof(int))) {
        return false;
    }
    int fds[2];
    std::memcpy(fds, CMSG_DATA(header), sizeof fds);
    *terminal = fds[0];
    *lock = fds[1];
    return true;
}

// In the child: the door on its terminal, as a BBS starts it.
[[noreturn]] void ExecDoor(const DoorPlan& plan, int node, int terminal, int lock) {
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
    ::dup2(terminal, STDIN_FILENO);
    ::dup2(terminal, STDOUT_FILENO);
    // The lock stays open in the door (not close-on-exec): the node is busy as long as the
    // door runs, even past the service's own end.
    const int kept = ::fcntl(lock, F_DUPFD, 3);
    if (kept > 3) ::dup2(kept, 3);
    ::fcntl(3, F_SETFD, 0);
    ::close_range(4, ~0U, 0);
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.uid) {
        if (::initgroups(plan.account.c_str(), plan.gid) != 0 || ::setgid(plan.gid) != 0 ||
            ::setuid(*plan.uid) != 0 || ::setuid(0) == 0) {
            ::_exit(126);
        }
    }
    if (::chdir(plan.game.c_str()) != 0) ::_exit(126);
    const std::string drop =
        "DROPFILE=" + plan.service + "/node" + std::to_string(node) + "/DOOR.SYS";
    ::execl(plan.program.c_str(), plan.program.c_str(), plan.kitConfig.c_str(), "STDIO",
            drop.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

[[noreturn]] void RunLauncher(const DoorPlan& plan, int socket) {
    ::pipe2(gChildren, O_CLOEXEC | O_NONBLOCK);
    struct sigaction child {};
    child.sa_handler = OnChild;
    child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &child, nullptr);
    ::signal(SIGINT, SIG_IGN);  // the service decides when to stop; its end is ours
    ::signal(SIGTERM, SIG_IGN);
    std::map<pid_t, int> doors;
    bool open = true;
    while (open || !doors.empty()) {
        pollfd fds[2] = {{gChildren[0], POLLIN, 0}, {open ? socket : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(gChildren[0], drain, sizeof drain) > 0) {
            }
            for (pid_t pid; (pid = ::waitpid(-1, nullptr, WNOHANG)) > 0;) {
                const auto it = doors.find(pid);
                if (it == doors.end()) continue;
                const int node = it->second;
                doors.erase(it);
                if (open) ::send(socket, &node, sizeof node, MSG_NOSIGNAL);
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            int node = 0, terminal = -1, lock = -1;
            if (!Receive(socket, &node, &terminal, &lock)) {
                // The service has ended, and its callers with it: each door is hung up, as
                // a closed line would, and writes its drop file back. (The service's
                // terminals of the doors may outlive this moment, so their closing is
                // not waited for.)
                open = false;
                for (const auto& [pid, door] : doors) ::kill(pid, SIGHUP);
                continue;
            }
            const pid_t pid = ::fork();
            if (pid == 0) ExecDoor(plan, node, terminal, lock);
            ::close(terminal);
            ::close(lock);
            if (pid > 0) {
                doors[pid] = node;
            } else {
                ::send(socket, &node, sizeof node, MSG_NOSIGNAL);
            }
        }
    }
    ::_exit(0);
}

}  // namespace

DoorLauncher::DoorLauncher(const DoorPlan& plan) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        throw std::runtime_error(std::string("cannot make the door launcher's socket: ") +
                                 ErrnoText(errno));
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("cannot start the door launcher: ") +
                                 ErrnoText(errno));
    }
    if (pid_ == 0) {
        ::close(pair[0]);
        // Nothing of the service's but the socket: the launcher reads no caller's bytes.
        ::dup2(pair[1], 3);
        ::close_range(4, ~0U, 0);
        RunLauncher(plan, 3);
    }
    ::close(pair[1]);
    socket_ = pair[0];
}

DoorLauncher::~DoorLauncher() {
    if (socket_ >= 0) ::close(socket_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

bool DoorLauncher::Start(int node, int terminal, int lock) {
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec data{&node, sizeof node};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int fds[2] = {terminal, lock};
    std::memcpy(CMSG_DATA(header), fds, sizeof fds);
    return ::sendmsg(socket_, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof node);
}

}  // namespace quandrix::node
