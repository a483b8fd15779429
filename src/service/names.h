// The players' names of the direct service, shared by its three doors: which name a
// telnet password, an SSH key or a web page's secret stands for.
//
// NameStore is the interface the sign-in and the sysop's words are written against;
// SqliteNames (sqlite_names.h) is the real one, FakeNames in the tests another. Names
// hold no tab or line end (TidyName), and no credential is kept in clear: a password as
// libsodium's Argon2id string, a web secret as its BLAKE2b hash, an SSH key as sshd names
// it (public).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quandrix::service {

// A failure of the store, in words for the sysop (which file, what failed, why).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a caller proves a name: "password" (telnet), "ssh" (a key) or "web" (a page's
// secret).
struct Credential {
    std::string kind;
    std::string value;  // as stored (already hashed)
    bool operator==(const Credential&) const = default;
};

struct NameRecord {
    std::string name;                     // as the player first typed it
    std::optional<std::string> password;  // the Argon2id string, when it has one
    std::vector<Credential> keys;         // its SSH keys and web secrets
    int64_t created = 0;                  // seconds since the epoch
    std::string address;                  // whence it was made
    bool operator==(const NameRecord&) const = default;
};

// Every method throws StoreError when the store cannot be read or written.
class NameStore {
public:
    virtual ~NameStore() = default;

    // The name a key or web secret is bound to.
    virtual std::optional<std::string> NameOf(const Credential& key) = 0;
    // The record of a name, whatever its case.
    virtual std::optional<NameRecord> Find(const std::string& name) = 0;
    // Makes a new name, with its password or its first key. False when the name (in any
    // case) is taken already, by another caller meanwhile.
    virtual bool Add(const NameRecord& record) = 0;
    // Binds one more key to a name (which has proved itself). A key bound elsewhere moves.
    virtual void Bind(const std::string& name, const Credential& key) = 0;

    // The sysop's words. Each returns false when there is no such name (Rename: or the new
    // one is taken).
    virtual std::vector<NameRecord> List() = 0;
    virtual bool Rename(const std::string& name, const std::string& to) = 0;
    virtual bool Remove(const std::string& name) = 0;
    virtual bool Unbind(const std::string& name) = 0;  // drops its keys and web secrets
    virtual bool SetPassword(const std::string& name, const std::string& hash) = 0;
};

// The file the service kept before its store was a database, one binding a line
// ("password|ssh|web <TAB> credential <TAB> name"): its records, first binding of a name
// first, or nullopt with *why (the first damaged line).
std::optional<std::vector<NameRecord>> ParseOldNames(const std::string& bytes, std::string* why);

// The stored forms of the secrets. HashPassword is libsodium's memory-hard Argon2id
// crypto_pwhash_str (empty when it fails for want of memory).
std::string HashPassword(const std::string& password);
bool PasswordMatches(const std::string& hash, const std::string& password);
std::string WebSecretKey(const std::string& secret);

}  // namespace quandrix::service
