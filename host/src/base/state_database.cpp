/*
 * Stores each top-level key as rows of one SQLite table: a whole-value row, plus one row per
 * member when the value is an object. Each public call takes the mutex and opens the database
 * lazily through open() and try_open(), which move unreadable or newer files aside and run
 * migrate(); on an empty schema that imports the earlier JSON file. Reads rebuild values with
 * read_value(); changes run inside write(), an immediate transaction, where write_value() rewrites
 * only the rows whose contents differ. Read failures are logged and give null; write failures
 * throw std::runtime_error naming the path.
 */
#include "base/state_database.hpp"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include "base/log.hpp"
#include "base/state_store.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

// How long a change waits for another host's transaction to end before it gives up.
constexpr int busy_timeout_ms = 10000;

// A row is either a key's whole value (kind 0) or one member of the object under it (kind 1); an
// object's kind-0 row holds "{}" so that an empty object reads back as one.
constexpr int whole = 0;
constexpr int member_row = 1;

// Carries SQLite's result code so open() can tell unreadable files from other failures.
struct SqliteError : std::runtime_error {
    SqliteError(int code, const std::string& text) : std::runtime_error(text), code(code) {}
    int code;
};

class Statement {
public:
    // A statement that cannot be prepared throws with the connection's message.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); rc != SQLITE_OK)
            throw SqliteError(rc, sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the
        // statement is stepped.
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, int value) {
        sqlite3_bind_int(statement_, index, value);
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Any other result, such as busy once the timeout has run out, becomes an exception.
        throw SqliteError(rc, sqlite3_errmsg(db_));
    }
    void run() {
        // Steps to the end for statements whose rows are not read.
        while (step()) {
        }
    }
    std::string text(int column) const {
        // A NULL column gives an empty string; the byte count keeps text with embedded zero bytes
        // whole.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }
    int integer(int column) const { return sqlite3_column_int(statement_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, text);
    }
}

// Compact text; invalid UTF-8 in strings is replaced instead of making dump() throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool unreadable(int code) {
    // The mask reduces an extended result code to its primary one, so either form is recognised.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

StateDatabase::StateDatabase(std::string folder, const std::string& name, std::string earlier_file)
    : folder_(std::move(folder)),
      path_(join_path(folder_, name)),
      earlier_name_(std::move(earlier_file)),
      earlier_path_(join_path(folder_, earlier_name_)) {
    std::lock_guard lock(mutex_);
    // A failure here is not thrown: db_ stays null, the reason is kept in failure_, and the next
    // call tries again.
    open();
}

StateDatabase::~StateDatabase() { sqlite3_close(db_); }

bool StateDatabase::open() const {
    // Each failure path below closes the half-open handle and resets db_ so a later call starts
    // from scratch.
    if (db_) return true;
    try {
        if (try_open()) return true;
    } catch (const SqliteError& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        // Only a file SQLite reports as not a database or corrupt is moved aside; any other error
        // is kept as the reason and the file stays where it is.
        if (!unreadable(e.code)) {
            failure_ = e.what();
            return false;
        }
        set_aside("it is not a database Vexlor can read");
        try {
            // One more try on a fresh file in the same place; if that fails too, its reason is
            // kept and false is returned.
            return try_open();
        } catch (const SqliteError& again) {
            sqlite3_close(db_);
            db_ = nullptr;
            failure_ = again.what();
        }
    } catch (const std::exception& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        failure_ = e.what();
    }
    return false;
}

bool StateDatabase::try_open() const {
    create_folders(folder_);
    // Made here, owner-only, so that SQLite's own files beside it (which take its rights) are too.
    create_private_file(path_);
    // NOMUTEX leaves locking to the class mutex, which every caller holds; without the CREATE flag
    // the open relies on the file made just above.
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    // A statement blocked by another host's lock retries for up to 10 seconds before failing with
    // busy.
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    // Before anything is changed, so that a database set aside is kept exactly as it was.
    int version = 0;
    {
        Statement query(db_, "PRAGMA user_version");
        query.step();
        version = query.integer(0);
    }
    // Example: a file at user_version 2 while schema_version is 1 is moved aside, and the
    // recursive call opens a fresh file at version 0.
    if (version > schema_version) {
        sqlite3_close(db_);
        db_ = nullptr;
        set_aside("it was written by a newer version of Vexlor");
        return try_open();
    }
    // WAL lets other hosts go on reading while one of them writes.
    exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    migrate();
    // A successful open clears any reason kept from an earlier failure.
    failure_.clear();
    return true;
}

void StateDatabase::set_aside(const std::string& why) const {
    const std::string suffix = ".unreadable-" + set_aside_stamp();
    try {
        rename_file(path_, path_ + suffix);
        // The log and index of the moved file belong to it; left here they would be taken as the new one's.
        for (const char* extra : {"-wal", "-shm"})
            if (path_exists(path_ + extra)) rename_file(path_ + extra, path_ + suffix + extra);
        notices_.push_back("Could not use " + path_ + " (" + why + "); it was kept as " + path_ + suffix + ".");
    } catch (const std::exception& e) {
        notices_.push_back("Could not use " + path_ + " (" + why + ") nor move it aside: " + e.what() + ".");
        throw SqliteError(SQLITE_CANTOPEN, "the unreadable database there has not been moved aside");
    }
}

// Each step takes the schema from the version before it to its own; a step once released never
// changes, a new one is added.
void StateDatabase::migrate() const {
    // A quick check outside any transaction, so an up-to-date database takes no write lock.
    Statement version(db_, "PRAGMA user_version");
    version.step();
    if (version.integer(0) == schema_version) return;
    // IMMEDIATE takes the write lock at once, so two hosts migrating together run one after the
    // other.
    exec(db_, "BEGIN IMMEDIATE");
    try {
        // Read again inside the transaction: another host may have migrated meanwhile.
        Statement current(db_, "PRAGMA user_version");
        current.step();
        const int from = current.integer(0);
        // Version 0 is an empty file: the table is created and filled from the earlier JSON file
        // in the same transaction.
        if (from < 1) {
            exec(db_,
                 "CREATE TABLE entries (key TEXT NOT NULL, kind INTEGER NOT NULL, member TEXT NOT NULL, "
                 "value TEXT NOT NULL, PRIMARY KEY (key, kind, member)) WITHOUT ROWID");
            import_earlier();
        }
        exec(db_, ("PRAGMA user_version = " + std::to_string(schema_version)).c_str());
        exec(db_, "COMMIT");
    } catch (...) {
        // The whole migration is undone; imported_from_ is cleared so the earlier file is not
        // renamed for values never committed.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        imported_from_.clear();
        throw;
    }
    // The earlier file is renamed only after the commit, so a failed migration leaves it to be
    // imported on the next open.
    if (imported_from_.empty()) return;
    // Kept as it was, under a name no release reads: the values are in the database now.
    std::string backup = earlier_path_ + ".imported";
    // A backup from an earlier import is not overwritten; the new one gets a stamp added.
    if (path_exists(backup)) backup += "-" + set_aside_stamp();
    try {
        rename_file(earlier_path_, backup);
    } catch (const std::exception& e) {
        notices_.push_back("The state in " + earlier_path_ + " was moved into " + path_ +
                           ", but the file could not be renamed: " + e.what() + ".");
    }
    imported_from_.clear();
}

void StateDatabase::import_earlier() const {
    if (!path_exists(earlier_path_)) return;
    // The earlier reader: it sets a damaged file or one of a newer release aside with a notice.
    StateFile earlier(folder_, earlier_name_, StateStore::format_version);
    // Notices from the earlier reader reach the user through this store's own take_notices().
    for (auto& notice : earlier.take_notices()) notices_.push_back(std::move(notice));
    const Json values = earlier.all();
    for (const auto& [key, value] : values.items()) {
        auto add = [&](int kind, const std::string& member, const std::string& text) {
            Statement row(db_, "INSERT INTO entries (key, kind, member, value) VALUES (?1, ?2, ?3, ?4)");
            row.bind(1, key).bind(2, kind).bind(3, member).bind(4, text).run();
        };
        // Null values are skipped, as null means an absent key here.
        if (value.is_null()) continue;
        // Example: {"a":1,"b":[2]} becomes a whole row "{}" and member rows a = 1 and b = [2]; any
        // non-object is a single whole row.
        add(whole, "", value.is_object() ? "{}" : dump(value));
        if (value.is_object())
            for (const auto& [name, item] : value.items()) add(member_row, name, dump(item));
    }
    // Checked again because the earlier reader may have set the file aside; only a file still in
    // place is renamed after the commit.
    if (path_exists(earlier_path_)) imported_from_ = earlier_path_;
}

Json StateDatabase::read_value(const std::string& key) const {
    // Ordered by kind so the whole row comes first; member rows are merged only when it parsed as
    // an object, and no rows at all give null.
    Statement rows(db_, "SELECT kind, member, value FROM entries WHERE key = ?1 ORDER BY kind, member");
    rows.bind(1, key);
    Json value;
    while (rows.step()) {
        Json item = Json::parse(rows.text(2), nullptr, false);
        if (item.is_discarded()) continue;  // not written by this program
        if (rows.integer(0) == whole)
            value = std::move(item);
        else if (value.is_object())
            value[rows.text(1)] = std::move(item);
    }
    return value;
}

Json StateDatabase::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (!open()) return nullptr;
    try {
        return read_value(key);
    } catch (const std::exception& e) {
        log::warning("could not read " + key + " from " + path_ + ": " + e.what());
        return nullptr;
    }
}

Json StateDatabase::get(const std::string& key, const std::string& member) const {
    std::lock_guard lock(mutex_);
    if (!open()) return nullptr;
    try {
        // Reads only the one member row; a key holding a non-object has no member rows, so this
        // gives null.
        Statement row(db_, "SELECT value FROM entries WHERE key = ?1 AND kind = 1 AND member = ?2");
        row.bind(1, key).bind(2, member);
        if (!row.step()) return nullptr;
        Json value = Json::parse(row.text(0), nullptr, false);
        return value.is_discarded() ? Json(nullptr) : value;
    } catch (const std::exception& e) {
        log::warning("could not read " + key + " from " + path_ + ": " + e.what());
        return nullptr;
    }
}

Json StateDatabase::all() const {
    std::lock_guard lock(mutex_);
    Json out = Json::object();
    if (!open()) return out;
    try {
        // Each key is listed once through its whole row, then read in full; keys whose value reads
        // back as null are left out.
        Statement keys(db_, "SELECT key FROM entries WHERE kind = 0 ORDER BY key");
        while (keys.step()) {
            const std::string key = keys.text(0);
            Json value = read_value(key);
            if (!value.is_null()) out[key] = std::move(value);
        }
    } catch (const std::exception& e) {
        log::warning("could not read " + path_ + ": " + e.what());
    }
    return out;
}

void StateDatabase::write(const std::function<void()>& work) {
    // Callers already hold the mutex; an unopened database throws with the kept reason.
    if (!open()) throw std::runtime_error("cannot save " + path_ + ": " + failure_);
    try {
        // IMMEDIATE takes the write lock before work() reads, so no other host can change the rows
        // between that read and the write.
        exec(db_, "BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot save " + path_ + ": " + e.what());
    }
    try {
        work();
        exec(db_, "COMMIT");
    } catch (const std::exception& e) {
        // The rollback's own result is ignored; the error reported is the one that caused it.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error("cannot save " + path_ + ": " + e.what());
    }
}

// Example: before {"a":1,"b":2}, after {"a":1,"c":3}: b's row is deleted, a is equal and skipped,
// c is written, and the whole row stays "{}".
void StateDatabase::write_value(const std::string& key, const Json& before, const Json& after) {
    auto put = [&](int kind, const std::string& member, const std::string& text) {
        Statement row(db_, "INSERT OR REPLACE INTO entries (key, kind, member, value) VALUES (?1, ?2, ?3, ?4)");
        row.bind(1, key).bind(2, kind).bind(3, member).bind(4, text).run();
    };
    auto drop_member = [&](const std::string& member) {
        Statement(db_, "DELETE FROM entries WHERE key = ?1 AND kind = 1 AND member = ?2")
            .bind(1, key)
            .bind(2, member)
            .run();
    };
    // Null removes every row of the key.
    if (after.is_null()) {
        Statement(db_, "DELETE FROM entries WHERE key = ?1").bind(1, key).run();
        return;
    }
    // A non-object replaces the whole row and drops member rows left from an earlier object.
    if (!after.is_object()) {
        Statement(db_, "DELETE FROM entries WHERE key = ?1 AND kind = 1").bind(1, key).run();
        put(whole, "", dump(after));
        return;
    }
    // A value turning into an object gets its whole row overwritten with "{}"; the old value had
    // no member rows to drop.
    if (!before.is_object()) put(whole, "", "{}");
    if (before.is_object())
        for (const auto& [name, item] : before.items())
            if (!after.contains(name)) drop_member(name);
    for (const auto& [name, item] : after.items()) {
        if (before.is_object()) {
            auto it = before.find(name);
            if (it != before.end() && *it == item) continue;
        }
        put(member_row, name, dump(item));
    }
}

void StateDatabase::update(const std::string& key, const std::function<void(Json&)>& change) {
    std::lock_guard lock(mutex_);
    write([&] {
        // Read, change and write happen inside one transaction, so the change is one step for
        // other hosts too.
        const Json before = read_value(key);
        Json after = before;
        change(after);
        write_value(key, before, after);
    });
}

void StateDatabase::update(const std::string& key, const std::string& member,
                           const std::function<void(Json&)>& change) {
    std::lock_guard lock(mutex_);
    write([&] {
        Statement head(db_, "SELECT value FROM entries WHERE key = ?1 AND kind = 0");
        head.bind(1, key);
        const bool present = head.step();
        // A whole row other than "{}" means the key holds a non-object; it is replaced by an
        // object with only this member. Example: key x holds 5 and change sets m to 2, giving
        // {"m":2}.
        if (present && head.text(0) != "{}") {
            // Not an object yet: the whole value becomes one.
            const Json before = read_value(key);
            Json after = Json::object();
            Json value;
            // change() sees null, since the old value had no members to offer.
            change(value);
            if (!value.is_null()) after[member] = std::move(value);
            // An empty result removes the key altogether.
            write_value(key, before, after.empty() ? Json(nullptr) : after);
            return;
        }
        Statement row(db_, "SELECT value FROM entries WHERE key = ?1 AND kind = 1 AND member = ?2");
        row.bind(1, key).bind(2, member);
        Json value;
        if (row.step()) {
            value = Json::parse(row.text(0), nullptr, false);
            // Member text that does not parse counts as absent.
            if (value.is_discarded()) value = nullptr;
        }
        change(value);
        if (value.is_null()) {
            Statement(db_, "DELETE FROM entries WHERE key = ?1 AND kind = 1 AND member = ?2")
                .bind(1, key)
                .bind(2, member)
                .run();
            // With no member rows left, the whole row goes too, so an object that lost its last
            // member leaves no key.
            Statement left(db_, "SELECT 1 FROM entries WHERE key = ?1 AND kind = 1 LIMIT 1");
            left.bind(1, key);
            if (!left.step()) Statement(db_, "DELETE FROM entries WHERE key = ?1").bind(1, key).run();
            return;
        }
        // A new key gets its "{}" whole row first so it reads back as an object.
        if (!present)
            Statement(db_, "INSERT INTO entries (key, kind, member, value) VALUES (?1, 0, '', '{}')")
                .bind(1, key)
                .run();
        Statement(db_, "INSERT OR REPLACE INTO entries (key, kind, member, value) VALUES (?1, 1, ?2, ?3)")
            .bind(1, key)
            .bind(2, member)
            .bind(3, dump(value))
            .run();
    });
}

std::vector<std::string> StateDatabase::take_notices() {
    std::lock_guard lock(mutex_);
    // Hands the notices over once, leaving the list empty.
    return std::exchange(notices_, {});
}

}  // namespace vexlor
