/*
 * Looks at, lists, creates, links, renames, removes and reads directory entries through system
 * calls, and clears away the temporaries that unfinished rewrites left. Functions that act on one
 * path copy errno before building a message, then either return an outcome the caller can act on
 * or throw. The cleanup takes more steps: it turns paths into held directories, groups them by
 * directory, scans each group's directory once and unlinks the matching names relative to the held
 * descriptor.
 */
#include "drivers/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/errors.h"
#include "drivers/files.h"
#include "drivers/open_safely.h"

namespace quandrix {
namespace {

EntryStatus StatusFrom(const struct stat& st) {
    EntryStatus status;
    // Link can only come out of an lstat; stat and fstat describe what was reached, so a followed
    // link shows its target's kind.
    status.kind = S_ISREG(st.st_mode)   ? EntryKind::File
                  : S_ISDIR(st.st_mode) ? EntryKind::Directory
                  : S_ISLNK(st.st_mode) ? EntryKind::Link
                                        : EntryKind::Other;
    // For a link looked at by itself this is the length of the path it holds, not the size of its
    // target.
    status.size = static_cast<uint64_t>(st.st_size);
    status.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
    status.changed = {static_cast<int64_t>(st.st_ctim.tv_sec),
                      static_cast<int64_t>(st.st_ctim.tv_nsec)};
    return status;
}

// Whether text is six letters and digits (what a temporary's name ends with).
bool TemporarySuffix(std::string_view text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool MatchesTemporary(const std::string& prefix, std::string_view candidate) {
    // The two tests together fix the length: after a prefix of 8 characters only a name of 14
    // matches, so a longer name that merely begins alike is kept.
    return candidate.size() > prefix.size() && candidate.substr(0, prefix.size()) == prefix &&
           TemporarySuffix(candidate.substr(prefix.size()));
}

// The files whose temporaries lie in one directory (reached through trusted links from
// each file's path), held open once for all of them.
struct TemporariesIn {
    HeldEntry held;  // the directory, and the first file's name in it
    // Device and inode together identify the directory, so paths spelled differently that lead to
    // the same one share a single scan.
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> prefixes;
};

// Removes the entries of a directory whose names have one of the prefixes and that are
// regular files or links to one (the link goes, not its target). Returns how many.
int RemoveTemporariesIn(const TemporariesIn& place) {
    // Opened anew through the held descriptor, so the listing has its own read position and the
    // held one stays usable for unlinkat after closedir.
    Descriptor listing(::openat(place.held.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return 0;
    DIR* d = ::fdopendir(listing.get());
    if (d == nullptr) return 0;
    listing.release();  // the DIR closes it
    // Names are gathered first and removed after the listing is closed, so that removals do not
    // change the directory while readdir walks it.
    std::vector<std::string> ours;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        const bool matches =
            std::any_of(place.prefixes.begin(), place.prefixes.end(),
                        [&](const std::string& prefix) { return MatchesTemporary(prefix, name); });
        if (!matches) continue;
        // A regular file, or a link to one, as the listing or (where it cannot tell, or for
        // a link) the entry's status says.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info {};
            // Flags of 0 make fstatat follow a link: one that names nothing, or names a directory,
            // fails the test and stays.
            regular = ::fstatat(place.held.dir.get(), entry->d_name, &info, 0) == 0 &&
                      S_ISREG(info.st_mode);
        }
        if (regular) ours.emplace_back(name);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : ours) {
        // An entry that cannot be removed is left out of the count, and the remaining ones are
        // still tried.
        if (::unlinkat(place.held.dir.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace

bool IsTemporaryNameFor(const std::filesystem::path& path, std::string_view candidate) {
    return MatchesTemporary(TemporaryPrefix(path.filename().string()), candidate);
}

int RemoveLeftoverTemporaries(const std::filesystem::path& path) {
    return RemoveLeftoverTemporaries(std::vector<std::filesystem::path>{path});
}

int RemoveLeftoverTemporaries(const std::vector<std::filesystem::path>& paths) {
    // Each file's directory is reached as a rewrite reaches it (through trusted links, the
    // file's own included), and each directory is read once, however many of the files it
    // holds; a file behind a link the door does not follow is not the door's to clean.
    std::vector<TemporariesIn> places;
    for (const std::filesystem::path& path : paths) {
        HeldEntry held;
        try {
            // A path that cannot be held, whether told by a result or by a thrown Error, is passed
            // over so that the other paths are still cleaned.
            if (HoldEntry(path, held) != 0) continue;
        } catch (const Error&) {
            continue;
        }
        struct stat dir {};
        if (::fstat(held.dir.get(), &dir) != 0) continue;
        const std::string prefix = TemporaryPrefix(held.name);
        const auto same = std::find_if(places.begin(), places.end(), [&](const TemporariesIn& p) {
            return p.device == dir.st_dev && p.inode == dir.st_ino;
        });
        if (same != places.end()) {
            // Three files, two of them in one directory, give two places with two prefixes and
            // one. A path given twice only repeats its prefix; a matching name is still gathered
            // once.
            same->prefixes.push_back(prefix);
        } else {
            places.push_back({std::move(held), dir.st_dev, dir.st_ino, {prefix}});
        }
    }
    int removed = 0;
    for (const TemporariesIn& place : places) removed += RemoveTemporariesIn(place);
    return removed;
}

std::optional<EntryStatus> StatusOf(const std::filesystem::path& path, LinkRule rule) {
    struct stat st {};
    const int result =
        rule == LinkRule::Own ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (result != 0) {
        const int err = errno;
        // ENOTDIR means that something on the way is not a directory, so the entry cannot exist
        // and counts as absent.
        if (err == ENOENT || err == ENOTDIR) return std::nullopt;
        ThrowErrno(err, "cannot look at " + path.string());
    }
    return StatusFrom(st);
}

std::vector<std::string> ListDirectory(const std::filesystem::path& dir) {
    const std::string what = "cannot read the directory " + dir.string();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        const int err = errno;
        ThrowErrno(err, what);
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared before each
        // call tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(d);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Kept before closedir, which may set errno itself.
    const int err = errno;
    ::closedir(d);
    if (err != 0) ThrowErrno(err, what);
    return names;
}

void MakeDirectories(const std::filesystem::path& dir, std::optional<uint32_t> mode) {
    std::error_code ec;
    // is_directory follows links, so a link to a directory also counts as already there, and its
    // mode is not touched.
    if (std::filesystem::is_directory(dir, ec)) return;
    std::filesystem::create_directories(dir, ec);
    if (ec) ThrowErrno(ec.value(), "cannot make the directory " + dir.string());
    // Only the last directory gets these bits; parents made on the way keep what the umask left
    // them.
    if (mode && ::chmod(dir.c_str(), static_cast<mode_t>(*mode)) != 0) {
        const int err = errno;
        ThrowErrno(err, "cannot set the mode of " + dir.string());
    }
}

bool CreateNewFile(const std::filesystem::path& path, std::string_view bytes, uint32_t mode,
                   NewBits bits) {
    const std::string what = "cannot create " + path.string();
    // O_EXCL makes the check and the creation one step: of two processes creating the same name,
    // one succeeds and the other gets false.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           static_cast<mode_t>(mode)));
    if (!file.valid()) {
        const int err = errno;
        if (err == EEXIST) return false;
        ThrowErrno(err, what);
    }
    int err = 0;
    // open takes the umask's bits away: 0666 under a umask of 022 gives 0644, and fchmod puts 0666
    // back.
    if (bits == NewBits::Exactly && ::fchmod(file.get(), static_cast<mode_t>(mode)) != 0)
        err = errno;
    if (err == 0) err = WriteAll(file.get(), bytes);
    // The file is closed even after a failure, but the close's own error counts only when nothing
    // failed earlier.
    if (const int closed = file.Close(); err == 0) err = closed;
    if (err != 0) {
        ::unlink(path.c_str());
        ThrowErrno(err, what);
    }
    return true;
}

bool LinkNewName(const std::filesystem::path& existing, const std::filesystem::path& name) {
    // link never replaces an existing name, so when several callers compete for one, a single call
    // returns true.
    if (::link(existing.c_str(), name.c_str()) == 0) return true;
    const int err = errno;
    if (err == EEXIST) return false;
    ThrowErrno(err, "cannot link " + existing.string() + " to " + name.string());
}

bool RemoveEntry(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    const int err = errno;
    if (err == ENOENT) return false;
    ThrowErrno(err, "cannot remove " + path.string());
}

Renamed RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The empty braces mean Moved with no reason, from the defaults in Renamed.
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    const int err = errno;
    if (err == ENOENT) return {Renamed::Outcome::Gone, ErrnoText(err)};
    if (err == EXDEV) return {Renamed::Outcome::AcrossFileSystems, ErrnoText(err)};
    ThrowErrno(err, "cannot move " + from.string() + " to " + to.string());
}

BoundedRead ReadUpTo(const std::filesystem::path& path, size_t limit) {
    const std::string what = "cannot read " + path.string();
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        // O_NOFOLLOW makes open fail with ELOOP on a link in the last place, which is reported
        // like other entries that are not regular files.
        if (err == ELOOP) ThrowNotRegular(path);
        ThrowErrno(err, what);
    }
    // Judged again on what was opened: the name may have been changed meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) ThrowNotRegular(path);
    // With a limit of 100 the buffer holds 101 bytes: a file of 100 yields 100, one of 250 yields
    // 101, which tells the caller there is more.
    BoundedRead read{std::string(limit + 1, '\0'), StatusFrom(st)};
    size_t got = 0;
    while (got < read.bytes.size()) {
        const ssize_t n = ::read(fd.get(), read.bytes.data() + got, read.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ThrowErrno(err, what);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    // Cuts off the zero bytes that no read filled, so a short or empty file yields just its own
    // contents.
    read.bytes.resize(got);
    return read;
}

std::optional<int64_t> ModifiedTime(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

}  // namespace quandrix
