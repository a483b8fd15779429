// The names store in an SQLite database, `names.db` in the service's directory: one row
// per name (its password's hash, when and whence it was made) and one per key or web
// secret bound to it. Each change is a transaction of its own, so a crash or a kill at
// any moment leaves the store as it was before the change or after it, and the sysop's
// words may change it while the service runs.
//
// A store of the earlier form (the text file `names`) is read once when the database is
// made, converted in one transaction and renamed `names.converted`.
#pragma once

#include <memory>
#include <string>

#include "service/names.h"

struct sqlite3;

namespace quandrix::service {

class SqliteNames : public NameStore {
public:
    // Opens (making it, mode 0600 under the caller's umask, when missing) the store in the
    // directory, which the caller has checked. Throws StoreError in words.
    explicit SqliteNames(const std::string& directory);
    ~SqliteNames() override;
    SqliteNames(const SqliteNames&) = delete;
    SqliteNames& operator=(const SqliteNames&) = delete;

    std::optional<std::string> NameOf(const Credential& key) override;
    std::optional<NameRecord> Find(const std::string& name) override;
    bool Add(const NameRecord& record) override;
    void Bind(const std::string& name, const Credential& key) override;
    std::vector<NameRecord> List() override;
    bool Rename(const std::string& name, const std::string& to) override;
    bool Remove(const std::string& name) override;
    bool Unbind(const std::string& name) override;
    bool SetPassword(const std::string& name, const std::string& hash) override;

    const std::string& Path() const { return path_; }

private:
    class Statement;
    void Run(const char* sql);
    void SetUp(const std::string& directory);
    void ConvertOldFile(const std::string& directory);
    [[noreturn]] void Fail(const std::string& what);
    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace quandrix::service
