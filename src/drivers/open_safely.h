// How the file functions of drivers open what they read and write, within drivers only:
// what is not a regular file is refused at once, and symbolic links on the way to a file
// the door writes are followed only where they can be trusted (see files.h), judged on a
// descriptor of the link itself and walked from descriptors of the directories, so that a
// link swapped in after it was judged is never followed. Whatever acts on a directory
// entry (a rename over it, a temporary beside it, a removal) acts through the descriptor
// of the directory that was judged, never through its path again.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "drivers/descriptor.h"

namespace quandrix {

// The permission bits of a file the door makes with these requested bits: as the umask
// leaves them, but never writable by others, whatever the umask says (under umask 000
// anyone could otherwise rewrite the game's files, its lock or its logs).
mode_t NewFileMode(mode_t requested);

[[noreturn]] void ThrowNotRegular(const std::filesystem::path& path);

// How OpenRegular treats symbolic links.
enum class Links {
    Follow,         // any link, as open() does: for reading
    FollowTrusted,  // only those the door may follow: for writing
};

// Opens a file (created with O_CREAT in flags, with mode as the umask leaves it) for
// reading, writing in place or appending, refusing at once what is not a regular file:
// without O_NONBLOCK a FIFO would hold the open until a writer came (or a reader, for a
// write), deaf to hangups and stop signals. The descriptor blocks as usual. The file's
// status is left in *info when info is given. Throws Error: what, and the system's reason.
Descriptor OpenRegular(const std::filesystem::path& path, int flags, const std::string& what,
                       Links links = Links::Follow, mode_t mode = 0660,
                       struct stat* info = nullptr);

// A directory entry reached through the links the door may follow, its own included: the
// directory it is in, held open (O_PATH), and its name there.
struct HeldEntry {
    Descriptor dir;
    std::filesystem::path dirPath;  // the directory as walked, with no link in it
    std::string name;
    std::optional<struct stat> status;  // the entry's own (never a link), when it exists
};

// Walks to the entry path names, following trusted links to the file they finally name,
// which need not exist yet. 0 or an errno value; throws Error (PermissionDenied) for a
// link the door may not follow.
int HoldEntry(const std::filesystem::path& path, HeldEntry& held);

// A new temporary for name in the held directory ("." + name + "." + six letters or
// digits), read and write for its owner only until its mode is set; its name is left in
// *tempName. 0 or an errno value.
int CreateTemporary(const HeldEntry& held, Descriptor& file, std::string* tempName);
// What every temporary for a file of this name begins with.
std::string TemporaryPrefix(const std::string& name);

// Flushes the held directory's entries to disk; one that cannot be opened stays as it is.
void FlushDirectory(const HeldEntry& held);

}  // namespace quandrix
