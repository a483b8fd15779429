/*
 * Carries out each call on the names store as prepared statements over one SQLite connection,
 * which the constructor opens and SetUp makes ready. Names are looked up by their NameKey form,
 * with the spelling kept beside it, and bound keys refer to that form, so the database itself
 * carries them along when a name changes or goes. Statement turns SQLite's result codes into a
 * row, the end, a Constraint for the caller to interpret, or a StoreError. Add and the conversion
 * write several rows and so use a Transaction; the other changes are single statements that commit
 * by themselves.
 */
#include "service/sqlite_names.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/errors.h"
#include "service/line_editor.h"

namespace quandrix::service {

// One prepared statement, finalized at the end of its scope.
class SqliteNames::Statement {
public:
    // If Fail throws here no destructor runs, but a failed prepare leaves the handle null, so
    // nothing leaks.
    Statement(SqliteNames& store, const char* sql) : store_(store) {
        if (sqlite3_prepare_v2(store.db_, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            store.Fail("cannot read");
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the columns in Text and Number count from 0. SQLITE_TRANSIENT
    // makes SQLite copy the text at once, so a temporary such as NameKey(name) may be gone before
    // Step runs.
    Statement& Bind(int at, const std::string& text) {
        sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int at, int64_t number) {
        sqlite3_bind_int64(statement_, at, number);
        return *this;
    }
    Statement& BindNull(int at) {
        sqlite3_bind_null(statement_, at);
        return *this;
    }
    // A row (true) or the end (false).
    bool Step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        if (result == SQLITE_CONSTRAINT) throw Constraint{};
        store_.Fail("cannot write");
    }
    // A NULL column gives nothing, which is how a name without a password reads back. The text is
    // fetched before its byte count because fetching may convert the value, and it is copied
    // because SQLite's pointer does not outlive the next step.
    std::optional<std::string> Text(int column) {
        const auto* text = sqlite3_column_text(statement_, column);
        if (text == nullptr) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(text),
                           static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }
    int64_t Number(int column) { return sqlite3_column_int64(statement_, column); }

    // Thrown by Step when a row breaks a key or foreign key rule: Add and Rename answer it with
    // false, Bind with a StoreError.
    struct Constraint {};

private:
    SqliteNames& store_;
    sqlite3_stmt* statement_ = nullptr;
};

namespace {

// A transaction that rolls back unless committed (BEGIN IMMEDIATE: the write lock at
// once, so that two writers never find out halfway).
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // A null db_ means there is nothing to roll back, whether BEGIN failed or COMMIT
            // succeeded.
            db_ = nullptr;
        }
    }
    ~Transaction() {
        if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool Began() const { return db_ != nullptr; }
    bool Commit() {
        const bool ok = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        // After a failed COMMIT db_ stays set, so the destructor still rolls back.
        if (ok) db_ = nullptr;
        return ok;
    }

private:
    sqlite3* db_;
};

// Run at every open, hence IF NOT EXISTS. A name may have many keys, but the primary key on (kind,
// credential) lets a credential belong to one name only. The index serves lookups by name, the
// cascades included.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS names ("
    "  key TEXT PRIMARY KEY,"  // the name folded (NameKey)
    "  name TEXT NOT NULL,"
    "  password TEXT,"
    "  created INTEGER NOT NULL DEFAULT 0,"
    "  address TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS keys ("
    "  kind TEXT NOT NULL,"
    "  credential TEXT NOT NULL,"
    "  key TEXT NOT NULL REFERENCES names(key) ON DELETE CASCADE ON UPDATE CASCADE,"
    "  PRIMARY KEY (kind, credential));"
    "CREATE INDEX IF NOT EXISTS keys_of_name ON keys(key);";

}  // namespace

SqliteNames::SqliteNames(const std::string& directory) : path_(directory + "/names.db") {
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    // A handle is made even when the open fails; a constructor that throws has no
    // destructor run, so the handle is closed here on every failure.
    try {
        if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            Fail("cannot open");
        }
        SetUp(directory);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

void SqliteNames::SetUp(const std::string& directory) {
    // Step compares with the plain SQLITE_CONSTRAINT (19). With extended codes on, a duplicate
    // name would come back as 1555 and end in Fail instead of Constraint.
    sqlite3_extended_result_codes(db_, 0);
    // Another writer (the sysop's words) is waited for a while, not failed at once.
    sqlite3_busy_timeout(db_, 5000);
    // SQLite keeps this setting per connection, so it is made at every open. The cascades in
    // Rename and Remove, and Bind's refusal of an unknown name, depend on it.
    Run("PRAGMA foreign_keys = ON");
    Run("PRAGMA journal_mode = WAL");
    Run("PRAGMA synchronous = FULL");
    bool made = false;
    {
        // Must be asked before kSchema runs, since afterwards the table exists in any case: a new
        // database counts 0 here, an existing one 1.
        Statement tables(*this, "SELECT count(*) FROM sqlite_master WHERE name = 'names'");
        made = tables.Step() && tables.Number(0) == 0;
    }
    Run(kSchema);
    if (made) ConvertOldFile(directory);
}

SqliteNames::~SqliteNames() { sqlite3_close(db_); }

// The reason is the connection's latest error, so call this before any other SQLite call replaces
// it.
void SqliteNames::Fail(const std::string& what) {
    const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    throw StoreError(what + " the names store " + path_ + ": " + why);
}

void SqliteNames::Run(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot set up");
}

void SqliteNames::ConvertOldFile(const std::string& directory) {
    const std::string old = directory + "/names";
    std::ifstream in(old, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return;
        throw StoreError("cannot read the old names store " + old + ": " + ErrnoText(errno));
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string why;
    const auto records = ParseOldNames(bytes.str(), &why);
    if (!records) {
        throw StoreError("the old names store " + old + " is damaged (" + why +
                         "); mend that line, then start the service again");
    }
    Transaction transaction(db_);
    if (!transaction.Began()) Fail("cannot write");
    for (const auto& record : *records) {
        // Add finds the transaction above already open and joins it, so one refused record undoes
        // the whole conversion.
        if (!Add(record)) Fail("cannot convert " + old + " into");
    }
    if (!transaction.Commit()) Fail("cannot write");
    // Renamed only after the commit, so a failure above leaves the old file under its own name.
    std::rename(old.c_str(), (old + ".converted").c_str());
}

std::optional<std::string> SqliteNames::NameOf(const Credential& key) {
    Statement s(*this,
                "SELECT names.name FROM keys JOIN names ON names.key = keys.key "
                "WHERE keys.kind = ?1 AND keys.credential = ?2");
    s.Bind(1, key.kind).Bind(2, key.value);
    if (!s.Step()) return std::nullopt;
    return s.Text(0);
}

std::optional<NameRecord> SqliteNames::Find(const std::string& name) {
    Statement s(*this, "SELECT name, password, created, address FROM names WHERE key = ?1");
    s.Bind(1, NameKey(name));
    if (!s.Step()) return std::nullopt;
    NameRecord record{*s.Text(0), s.Text(1), {}, s.Number(2), s.Text(3).value_or("")};
    // In rowid order a key that was bound anew comes last, because REPLACE deletes its row and
    // inserts another.
    Statement keys(*this, "SELECT kind, credential FROM keys WHERE key = ?1 ORDER BY rowid");
    keys.Bind(1, NameKey(name));
    while (keys.Step()) record.keys.push_back({*keys.Text(0), *keys.Text(1)});
    return record;
}

bool SqliteNames::Add(const NameRecord& record) {
    // SQLite does not nest BEGIN, so Add opens a transaction only when none is open. Its own one
    // rolls back on every early exit, so a name is never stored without its keys.
    const bool outer = sqlite3_get_autocommit(db_) == 0;  // within the conversion
    std::optional<Transaction> transaction;
    if (!outer) {
        transaction.emplace(db_);
        if (!transaction->Began()) Fail("cannot write");
    }
    try {
        Statement s(*this,
                    "INSERT INTO names (key, name, password, created, address) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)");
        s.Bind(1, NameKey(record.name)).Bind(2, record.name).Bind(4, record.created);
        s.Bind(5, record.address);
        if (record.password) {
            s.Bind(3, *record.password);
        } else {
            s.BindNull(3);
        }
        s.Step();
    } catch (const Statement::Constraint&) {
        return false;
    }
    for (const auto& key : record.keys) {
        // A key already bound to another name moves to this one, whereas the plain INSERT above
        // refuses a name that is taken.
        Statement s(*this,
                    "INSERT OR REPLACE INTO keys (kind, credential, key) VALUES (?1, ?2, ?3)");
        s.Bind(1, key.kind).Bind(2, key.value).Bind(3, NameKey(record.name));
        s.Step();
    }
    if (transaction && !transaction->Commit()) Fail("cannot write");
    return true;
}

void SqliteNames::Bind(const std::string& name, const Credential& key) {
    Statement s(*this, "INSERT OR REPLACE INTO keys (kind, credential, key) VALUES (?1, ?2, ?3)");
    s.Bind(1, key.kind).Bind(2, key.value).Bind(3, NameKey(name));
    try {
        s.Step();
    } catch (const Statement::Constraint&) {
        throw StoreError("cannot bind a key to " + name + " in " + path_ + ": no such name");
    }
}

std::vector<NameRecord> SqliteNames::List() {
    std::vector<std::string> names;
    {
        Statement s(*this, "SELECT name FROM names ORDER BY key");
        while (s.Step()) names.push_back(*s.Text(0));
    }
    std::vector<NameRecord> records;
    for (const auto& name : names) {
        // Another writer may remove a name after it was listed; it is then left out.
        if (auto record = Find(name)) records.push_back(std::move(*record));
    }
    return records;
}

// The bound keys follow through ON UPDATE CASCADE. False means either that the new name is taken
// or that the old one does not exist; a new spelling with the same NameKey is no clash, as the row
// meets only itself.
bool SqliteNames::Rename(const std::string& name, const std::string& to) {
    Statement s(*this, "UPDATE names SET key = ?1, name = ?2 WHERE key = ?3");
    s.Bind(1, NameKey(to)).Bind(2, to).Bind(3, NameKey(name));
    try {
        s.Step();
    } catch (const Statement::Constraint&) {
        return false;
    }
    return sqlite3_changes(db_) == 1;
}

bool SqliteNames::Remove(const std::string& name) {
    Statement s(*this, "DELETE FROM names WHERE key = ?1");
    s.Bind(1, NameKey(name));
    s.Step();
    // Keys deleted by the cascade are not counted by sqlite3_changes, so a name with three keys
    // still gives 1.
    return sqlite3_changes(db_) == 1;
}

bool SqliteNames::Unbind(const std::string& name) {
    // The name is looked up first because a count of deleted keys could not tell a name without
    // keys, which answers true, from a missing one.
    if (!Find(name)) return false;
    Statement s(*this, "DELETE FROM keys WHERE key = ?1");
    s.Bind(1, NameKey(name));
    s.Step();
    return true;
}

bool SqliteNames::SetPassword(const std::string& name, const std::string& hash) {
    Statement s(*this, "UPDATE names SET password = ?1 WHERE key = ?2");
    s.Bind(1, hash).Bind(2, NameKey(name));
    s.Step();
    // SQLite counts matched rows even when the value stays the same, so 0 means that there is no
    // such name.
    return sqlite3_changes(db_) == 1;
}

}  // namespace quandrix::service
