// The one process that starts doors. It is forked before the service takes any caller
// or opens the names store, and keeps nothing but what it needs to start a door: the door
// program, the kit configuration, the game and service directories, and the doors'
// account. The service asks it for one thing only, "start the door of node N on this
// terminal with this lock", and it answers each door's end with "node N has ended". When
// the service was started as root, the launcher alone keeps root (to start doors as the
// doors' account) while the service drops to its own account; otherwise both run as the
// one user who started them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace quandrix::node {

struct DoorPlan {
    std::string program;       // the door, absolute
    std::string kitConfig;     // absolute
    std::string game;          // absolute
    std::string service;       // absolute: nodeN/DOOR.SYS is the drop file
    std::optional<uid_t> uid;  // the doors' account, when the launcher is root
    gid_t gid = 0;
    std::string account;  // its name, for its groups
};

class DoorLauncher {
public:
    // Forks the launcher. Throws std::runtime_error in words.
    explicit DoorLauncher(const DoorPlan& plan);
    ~DoorLauncher();
    DoorLauncher(const DoorLauncher&) = delete;
    DoorLauncher& operator=(const DoorLauncher&) = delete;

    // Asks for the door of the node on the terminal (the pty's other side) holding the
    // node's lock. False when the launcher is gone.
    bool Start(int node, int terminal, int lock);

    // The socket on which the launcher says "node N has ended" (four bytes, the node's
    // number), for the service's event loop.
    int EndedSocket() const { return socket_; }

private:
    int socket_ = -1;
    pid_t pid_ = -1;
};

}  // namespace quandrix::node
