// The players' names of the direct service, shared by its three doors: which name a
// telnet password, an SSH key or a web page's secret stands for. One file, `names`, in the
// service's own directory, readable and writable by the service's user alone, one
// binding a line:
//
//   password <TAB> crypto_pwhash_str of the password <TAB> name
//   ssh      <TAB> key type and key, as sshd names them <TAB> name
//   web      <TAB> BLAKE2b hash of the page's secret, in hex <TAB> name
//
// Names hold no tab or line end (TidyName), and no credential is kept in clear. A change
// is written whole to `names.new`, flushed to the disk and renamed over `names`, so that a
// kill at any moment leaves the old store or the new one, never a torn one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quandrix::node {

struct Binding {
    std::string kind;        // "password", "ssh" or "web"
    std::string credential;  // as in the file (already hashed)
    std::string name;
    bool operator==(const Binding&) const = default;
};

// Pure: the bindings of a store file, or nullopt with *why (the first damaged line).
std::optional<std::vector<Binding>> ParseNames(const std::string& bytes, std::string* why);
std::string FormatNames(const std::vector<Binding>& bindings);

// The name a credential is bound to, whatever the case of the name.
std::optional<std::string> NameOf(const std::vector<Binding>& bindings, const std::string& kind,
                                  const std::string& credential);
// The name as stored (its first binding) when any binding has it, whatever the case.
std::optional<std::string> StoredName(const std::vector<Binding>& bindings,
                                      const std::string& name);
// The password hash of a name, when it has one.
std::optional<std::string> PasswordOf(const std::vector<Binding>& bindings,
                                      const std::string& name);

class NameStore {
public:
    // directoryFd: the service directory, already checked (ServiceDirectory); shown: its
    // path, for the sysop's messages.
    NameStore(int directoryFd, std::string shown);

    // Reads the store (none yet: no bindings). Fails, with *error in words, when the file
    // cannot be read, is not a regular file of the service's user, or is damaged.
    bool Load(std::vector<Binding>* bindings, std::string* error) const;

    enum class Added { kAdded, kTaken, kFailed };
    // Adds a binding, holding the store's lock from reading to renaming so that two callers
    // at once lose neither binding. newName: only while no binding has the name yet
    // (kTaken otherwise). kFailed with *error in words when the store cannot be written.
    Added Add(const Binding& binding, bool newName, std::string* error) const;

private:
    bool Save(const std::vector<Binding>& bindings, std::string* error) const;
    int dir_;
    std::string shown_;
};

// The stored forms of the secrets. HashPassword is libsodium's memory-hard
// crypto_pwhash_str (empty when it fails for want of memory).
std::string HashPassword(const std::string& password);
bool PasswordMatches(const std::string& hash, const std::string& password);
std::string WebSecretKey(const std::string& secret);

}  // namespace quandrix::node
