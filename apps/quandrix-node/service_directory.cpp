/*
 * Hands each caller a private node directory and decides by a file lock which nodes are free. A
 * caller of this code opens the service directory once, then for each game takes a node with
 * TakeNode, clears it with EmptyNode and fills it with WriteDropFile. That order matters: clearing
 * needs the lock TakeNode got, and the drop file can only be created where none is left. The modes
 * follow gDoorGroup, so SetDoorGroup has to come before the first node is taken.
 */
#include "service_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"

namespace quandrix::node {
namespace {

// Empty when the doors run as the service's user. Setting it later does not change node
// directories already made, because mkdirat gives its mode only to a new one.
std::optional<gid_t> gDoorGroup;

// Reads errno, so it must run before a cleanup call that could change it.
std::string Why(const std::string& what) { return what + ": " + ErrnoText(errno); }

std::string Octal(mode_t mode) {
    char text[8];
    // The mask leaves at most four octal digits, which fit the buffer: 040775 gives "0775".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Whether a directory (or file) opened as fd is the service user's alone to change.
bool OwnedAlone(int fd, const std::string& what, const std::string& path, std::string* error) {
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer holds for the very directory used
    // later even if the name is swapped.
    if (::fstat(fd, &st) != 0) {
        *error = Why("cannot look at " + path);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *error = "refuses the " + what + " " + path + ": it belongs to user " +
                 std::to_string(st.st_uid) + ", not to the service's user " +
                 std::to_string(::geteuid()) + " (another user could swap its files)";
        return false;
    }
    // 0775 is refused (the group's write bit), while 0750 passes, so the doors' group can read a
    // node directory.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = "refuses the " + what + " " + path + ": group or others may write to it (mode " +
                 Octal(st.st_mode) + "); chmod go-w it, or let the service make it";
        return false;
    }
    return true;
}

// Opens (making it 0700 first when missing) the directory name under at.
int OpenOwnDirectory(int at, const std::string& name, const std::string& what,
                     const std::string& path, std::string* error, mode_t mode = 0700) {
    // The mode as given, whatever the umask (a chmod afterwards would drop the set-group-ID
    // bit a node directory inherits, since the service is not in the doors' group).
    const mode_t umask = ::umask(0);
    // Creating first and accepting EEXIST avoids a gap between looking and making; whatever
    // already has the name is judged below like a new directory.
    const int made = ::mkdirat(at, name.c_str(), mode);
    ::umask(umask);
    if (made != 0 && errno != EEXIST) {
        *error = Why("cannot create the " + what + " " + path);
        return -1;
    }
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP || errno == ENOTDIR
                     ? "refuses the " + what + " " + path + ": it is not a directory"
                     : Why("cannot open the " + what + " " + path);
        return -1;
    }
    if (!OwnedAlone(fd, what, path, error)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes every entry of the directory fd except keep (at the top only).
bool RemoveEntries(int fd, const char* keep, const std::string& path, std::string* error) {
    // closedir closes the descriptor it was given, so it gets a copy; fd itself is still needed
    // for unlinkat and belongs to the caller.
    const int listed = ::dup(fd);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) ::close(listed);
        *error = Why("cannot read " + path);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (keep != nullptr && name == keep)) continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
        // Unlinking a directory fails with EISDIR on Linux and EPERM elsewhere; only these two
        // lead on to the directory branch.
        if (errno != EISDIR && errno != EPERM) {
            *error = Why("cannot remove " + path + "/" + name);
            ok = false;
            break;
        }
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A directory must be empty before it can go. The nested call may have put a deeper path
        // in *error, which the emptiness test below keeps, so *error must be empty on entry.
        if (sub < 0 || !RemoveEntries(sub, nullptr, path + "/" + name, error) ||
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
            if (error->empty()) *error = Why("cannot remove " + path + "/" + name);
            if (sub >= 0) ::close(sub);
            ok = false;
            break;
        }
        ::close(sub);
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

void SetDoorGroup(std::optional<gid_t> group) { gDoorGroup = group; }

int OpenServiceDirectory(const std::string& path, std::string* error) {
    return OpenOwnDirectory(AT_FDCWD, path, "service directory", path, error);
}

// On success the caller owns both descriptors, as Node closes nothing itself. With count 3, node1
// in use and node2 locked, it gives node3.
bool TakeNode(int serviceDir, const std::string& servicePath, int count,
              const std::function<bool(int)>& inUse, Node* node, std::string* error) {
    for (int n = 1; n <= count; ++n) {
        if (inUse(n)) continue;
        const std::string name = "node" + std::to_string(n);
        const std::string path = servicePath + "/" + name;
        const int dir = OpenOwnDirectory(serviceDir, name, "node directory", path, error,
                                         gDoorGroup ? 0750 : 0700);
        if (dir < 0) return false;
        struct stat made {};
        if (gDoorGroup && (::fstat(dir, &made) != 0 || made.st_gid != *gDoorGroup)) {
            *error = "refuses the node directory " + path +
                     ": its group is not the doors' (remove it, and the service makes it anew)";
            ::close(dir);
            return false;
        }
        // The launcher hands the lock to the door, which holds it as long as it runs.
        // O_NONBLOCK: a FIFO planted as the lock is refused below instead of waited on.
        const int lock =
            ::openat(dir, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat st {};
        if (lock < 0 || ::fstat(lock, &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = lock < 0 && errno != ELOOP
                         ? Why("cannot open " + path + "/lock")
                         : "refuses " + path + "/lock: it is not a regular file";
            if (lock >= 0) ::close(lock);
            ::close(dir);
            return false;
        }
        // The lock belongs to the open file, so a process that inherits the descriptor keeps it
        // held until the last copy is closed.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            *node = {n, dir, lock, path};
            return true;
        }
        // Taken before the closes, which may change errno; a busy node only sends the loop to the
        // next one.
        const bool busy = errno == EWOULDBLOCK;
        ::close(lock);
        ::close(dir);
        if (!busy) {
            *error = Why("cannot lock " + path + "/lock");
            return false;
        }
    }
    *node = {};
    // All busy also returns true, so the caller must test the number too.
    return true;
}

// The lock file stays: were it removed, the next taker would create and lock a different file
// while the old one is still held.
bool EmptyNode(const Node& node, std::string* error) {
    return RemoveEntries(node.dir, "lock", node.path, error);
}

bool WriteDropFile(const Node& node, const std::string& bytes, std::string* error) {
    const std::string path = node.path + "/DOOR.SYS";
    // O_EXCL refuses a leftover DOOR.SYS. The group's bits come later by fchmod, which the umask
    // cannot trim.
    const int fd =
        ::openat(node.dir, "DOOR.SYS", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = Why("cannot create " + path);
        return false;
    }
    // The doors' group comes from the node directory (set-group-ID).
    if (gDoorGroup && ::fchmod(fd, 0660) != 0) {
        *error = Why("cannot give the doors' group " + path);
        ::close(fd);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = Why("cannot write " + path);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write error that came late, so its result decides too.
    return ::close(fd) == 0 || (*error = Why("cannot write " + path), false);
}

}  // namespace quandrix::node
