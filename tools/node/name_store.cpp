/*
 * Keeps the bindings of credentials to player names as tab-separated text and hashes the secrets
 * that go into it. Reading and changing both pass through Load, which checks the opened file and
 * hands its bytes to ParseNames; one bad line fails the whole load. Add locks the directory, loads
 * afresh, appends one binding and has Save replace the file, so the lock covers the full cycle.
 * The lookups are linear scans over the loaded vector, and its order matters because the first
 * binding of a name decides how the name is spelled.
 */
#include "name_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_editor.h"

namespace quandrix::node {
namespace {

constexpr const char* kFile = "names";
constexpr const char* kNew = "names.new";
constexpr off_t kMaxBytes = 64 << 20;

// Reads errno, so it has to run before any other system call; Save builds its message before it
// unlinks for that reason.
std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// Closes a descriptor at the end of a scope.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// A write may take only part of the bytes, so the loop goes on from where it stopped. A result of
// 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::vector<Binding>> ParseNames(const std::string& bytes, std::string* why) {
    std::vector<Binding> bindings;
    size_t start = 0;
    int number = 0;
    while (start < bytes.size()) {
        ++number;
        const size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            *why = "line " + std::to_string(number) + " has no line end";
            return std::nullopt;
        }
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        const size_t tab1 = line.find('\t');
        // A line without a first tab gives npos here too, so testing tab2 alone covers both
        // missing tabs. In "ssh<TAB>K<TAB>Jane", tab1 is 3 and tab2 is 5, which makes the
        // credential the 1 character from position 4.
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        Binding b;
        if (tab2 != std::string::npos) {
            b = {line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1),
                 line.substr(tab2 + 1)};
        }
        // TidyName must give the name back unchanged: a refused name yields nullopt, which equals
        // no string, and an untidy one comes back different.
        std::string ignored;
        if (tab2 == std::string::npos || b.credential.empty() ||
            (b.kind != "password" && b.kind != "ssh" && b.kind != "web") ||
            TidyName(b.name, &ignored) != b.name) {
            *why = "line " + std::to_string(number) + " is damaged";
            return std::nullopt;
        }
        bindings.push_back(std::move(b));
    }
    return bindings;
}

std::string FormatNames(const std::vector<Binding>& bindings) {
    std::string bytes;
    for (const auto& b : bindings) bytes += b.kind + '\t' + b.credential + '\t' + b.name + '\n';
    return bytes;
}

std::optional<std::string> NameOf(const std::vector<Binding>& bindings, const std::string& kind,
                                  const std::string& credential) {
    for (const auto& b : bindings) {
        // The spelling comes from the name's first binding, not from this one: after a "Jane Doe"
        // line, a key bound to "jane doe" still answers "Jane Doe".
        if (b.kind == kind && b.credential == credential) return StoredName(bindings, b.name);
    }
    return std::nullopt;
}

std::optional<std::string> StoredName(const std::vector<Binding>& bindings,
                                      const std::string& name) {
    const std::string key = NameKey(name);
    for (const auto& b : bindings) {
        if (NameKey(b.name) == key) return b.name;
    }
    return std::nullopt;
}

// A name bound only through ssh or web gives nullopt, which Identify takes together with
// StoredName to mean the name is taken.
std::optional<std::string> PasswordOf(const std::vector<Binding>& bindings,
                                      const std::string& name) {
    const std::string key = NameKey(name);
    for (const auto& b : bindings) {
        if (b.kind == "password" && NameKey(b.name) == key) return b.credential;
    }
    return std::nullopt;
}

// The descriptor stays the caller's: nothing here closes it, and it must stay open as long as the
// store is used.
NameStore::NameStore(int directoryFd, std::string shown) : dir_(directoryFd), shown_(shown) {}

bool NameStore::Load(std::vector<Binding>* bindings, std::string* error) const {
    const std::string path = shown_ + "/" + kFile;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the regular-file
    // test below then refuses it.
    Fd file{::openat(dir_, kFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) {
            bindings->clear();
            return true;
        }
        *error = errno == ELOOP ? "refuses the names store " + path + ": it is a symbolic link"
                                : Why("cannot open the names store " + path);
        return false;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        *error = Why("cannot read the names store " + path);
        return false;
    }
    // Tested on the open descriptor, so the file checked is the file read. The size limit comes
    // before the buffer of that size is allocated.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kMaxBytes) {
        *error = "refuses the names store " + path +
                 ": it must be a regular file of the service's user, at most 64 MB";
        return false;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = Why("cannot read the names store " + path);
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // If the file ended sooner than fstat said, this cuts off the unread zero bytes, which would
    // otherwise be parsed as a line.
    bytes.resize(done);
    std::string why;
    auto parsed = ParseNames(bytes, &why);
    if (!parsed) {
        *error = "the names store " + path + " is damaged (" + why +
                 "); restore it from a backup or mend that line";
        return false;
    }
    *bindings = std::move(*parsed);
    return true;
}

NameStore::Added NameStore::Add(const Binding& binding, bool newName, std::string* error) const {
    // A descriptor of its own for the lock: flock belongs to the open file, and the
    // directory is one every caller's node program opens.
    Fd lock{::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (lock.fd < 0) {
        *error = Why("cannot open " + shown_);
        return Added::kFailed;
    }
    // Waits until the lock is free; every return below releases it when the descriptor closes.
    // Locking the names file instead would not do, since each rename puts a different file in its
    // place.
    while (::flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            *error = Why("cannot lock the names store in " + shown_);
            return Added::kFailed;
        }
    }
    // Read again under the lock, because what the caller loaded earlier may be out of date: of two
    // callers who both found a name free, the second gets kTaken here.
    std::vector<Binding> bindings;
    if (!Load(&bindings, error)) return Added::kFailed;
    if (newName && StoredName(bindings, binding.name)) return Added::kTaken;
    Binding added = binding;
    if (auto stored = StoredName(bindings, binding.name)) added.name = *stored;
    bindings.push_back(added);
    return Save(bindings, error) ? Added::kAdded : Added::kFailed;
}

// Call it only with Add's lock held, as all writers share the one temporary name.
bool NameStore::Save(const std::vector<Binding>& bindings, std::string* error) const {
    const std::string path = shown_ + "/" + kNew;
    ::unlinkat(dir_, kNew, 0);  // a left-over of a write that was killed
    Fd file{::openat(dir_, kNew, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0) {
        *error = Why("cannot create " + path);
        return false;
    }
    if (!WriteAll(file.fd, FormatNames(bindings)) || ::fsync(file.fd) != 0) {
        *error = Why("cannot write " + path);
        ::unlinkat(dir_, kNew, 0);
        return false;
    }
    // Replaces the old file in one step, which is why Load can read without the lock: a reader
    // keeps whichever file it opened.
    if (::renameat(dir_, kNew, dir_, kFile) != 0) {
        *error = Why("cannot rename " + path + " to " + kFile);
        ::unlinkat(dir_, kNew, 0);
        return false;
    }
    ::fsync(dir_);  // the rename itself on the disk
    return true;
}

// The result carries its own random salt and cost settings, so hashing the same password twice
// gives different strings; compare through PasswordMatches, never with ==.
std::string HashPassword(const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return "";
    }
    return hash;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Unkeyed and unsalted, so the same secret gives the same text each time and NameOf can find it by
// plain comparison. The 32-byte digest becomes 64 hex digits plus the terminator.
std::string WebSecretKey(const std::string& secret) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace quandrix::node
