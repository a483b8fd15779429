// Entries of directories: what the league keeps in its spool, its outbound and the inbound
// it reads (busy flags made whole and linked into place, files moved aside or removed),
// the modification time of a file, and the removal of the temporaries killed rewrites
// left. Every failure throws Error with the door's error code and a message naming the
// entry; the outcomes a caller acts on (an entry already there, or already gone) are
// results instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrix {

enum class EntryKind { File, Directory, Link, Other };

// An entry's own status (a link is itself, not its target, unless followed).
struct EntryStatus {
    EntryKind kind = EntryKind::Other;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds of the system's clock
    // When its inode last changed (a rename into its directory, for one): seconds and
    // nanoseconds.
    std::pair<int64_t, int64_t> changed{0, 0};
};

// Whether a status follows a symbolic link to what it names.
enum class LinkRule { Own, Follow };

// The entry's status; nullopt when there is none (with LinkRule::Follow, a link that
// names nothing). Throws Error when it cannot be looked at.
std::optional<EntryStatus> StatusOf(const std::filesystem::path& path,
                                    LinkRule rule = LinkRule::Own);

// The names in a directory ("." and ".." left out), in the order it gives them. Throws
// Error naming the directory.
std::vector<std::string> ListDirectory(const std::filesystem::path& dir);

// Makes the directory and the directories missing on the way to it; when mode is given,
// the directory made gets exactly these bits (a setgid one too), whatever the umask. One
// already there is left as it is.
void MakeDirectories(const std::filesystem::path& dir, std::optional<uint32_t> mode);

// How CreateNewFile sets a new file's permission bits.
enum class NewBits {
    Exactly,        // the mode given, whatever the umask: for a file others' programs use
    AsUmaskLeaves,  // the mode less the umask's bits
};

// Makes a file of this name holding exactly bytes, where no entry of that name is (a link
// in its place is not followed but counts as one). False, and nothing changed, when there
// is one; a write that fails leaves no file behind.
bool CreateNewFile(const std::filesystem::path& path, std::string_view bytes, uint32_t mode,
                   NewBits bits);

// Gives the existing file a second name (a hard link); false when that name is taken.
bool LinkNewName(const std::filesystem::path& existing, const std::filesystem::path& name);

// Removes the entry (a link itself, never its target); false when there was none.
bool RemoveEntry(const std::filesystem::path& path);

// What RenameEntry did.
struct Renamed {
    enum class Outcome { Moved, Gone, AcrossFileSystems } outcome = Outcome::Moved;
    std::string reason;  // AcrossFileSystems: the system's words, for a note
};
// Moves an entry to another name of the same file system, over what has that name. A
// rename across file systems is not made (the caller copies); other failures throw.
Renamed RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to);

// A file read by ReadUpTo.
struct BoundedRead {
    std::string bytes;
    EntryStatus status;  // the file's as opened
};
// Up to limit bytes of a regular file, and one more where it holds more (so a caller can
// tell it is longer): opened without following a link in its place and without waiting on
// a FIFO, and judged again on what was opened. Throws Error: FileNotFound when it is not
// there, PathFileAccessError when it is no regular file (a link included).
BoundedRead ReadUpTo(const std::filesystem::path& path, size_t limit);

// The time the file (reached through any link) was last modified, in seconds of the
// system's clock; nullopt when it cannot be told. Never throws.
std::optional<int64_t> ModifiedTime(const std::filesystem::path& path);

}  // namespace quandrix
