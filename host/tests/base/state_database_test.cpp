/*
 * Tests StateDatabase, a store of JSON values by key kept in an SQLite file inside a state folder.
 * It is given the folder, the database name and the name of an earlier JSON file. Tests reopen the
 * same folder with a new instance to show what persisted, inspect leftover files with the TempDir
 * helpers, and drain the notices that take_notices collects. Cases cover whole-value and
 * per-member writes, a one-time import of the JSON file, setting aside unreadable databases,
 * failed or thrown writes, and two processes writing at once.
 */
#include "base/state_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

using test::files_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// Key order is not kept: objects are compared as sets of members.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// Returns the permission bits, or 0 if stat fails, so a missing file shows up as a mismatch rather
// than an error.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(StateDatabase, KeepsValuesOfEveryShapeAcrossRunsOwnerOnly) {
    TempDir dir;
    const Json agents = {{"/p/one", Json::array({{{"id", "a1"}}})}, {"/p/two", Json::array({{{"id", "a2"}}})}};
    {
        // The test does not create the state subfolder; the mode checks on its files below show
        // that the database makes it.
        StateDatabase db(dir / "state", "state.db", "state.json");
        EXPECT_TRUE(db.get("layout").is_null());
        db.set("layout", Json{{"panes", 2}});
        db.set("projects", Json::array({"/a", "/b"}));
        db.set("projects", nullptr);  // null removes
        db.set("page", Json::object());
        db.set("count", 3);
        db.set("agents", agents);
        // Member by member: one project's list, and the last member taking its key with it.
        db.update("agents", "/p/one", [](Json& list) { list.push_back({{"id", "a3"}}); });
        db.update("agents", "/p/two", [](Json& list) { list = nullptr; });
        db.update("trust", "/repo", [](Json& answer) {
            EXPECT_TRUE(answer.is_null());
            answer = {{"trusted", true}};
        });
        db.update("trust", "/repo", [](Json& answer) { answer = nullptr; });
        // A key that held no object becomes one when a member is set.
        db.update("count", "x", [](Json& value) { value = 1; });
        EXPECT_EQ(mode_of(dir / "state/state.db"), 0600u);
        // The -wal companion holds recent changes of a write-ahead database, so it must be
        // owner-only as well.
        EXPECT_EQ(mode_of(dir / "state/state.db-wal"), 0600u);
    }
    StateDatabase again(dir / "state", "state.db", "state.json");
    EXPECT_EQ(again.get("layout"), (Json{{"panes", 2}}));
    EXPECT_TRUE(again.get("projects").is_null());
    EXPECT_EQ(again.get("page"), Json::object());
    // After a3 was appended and /p/two nulled, agents keeps only /p/one, with two entries.
    EXPECT_EQ(again.get("agents"), (Json{{"/p/one", Json::array({{{"id", "a1"}}, {{"id", "a3"}}})}}));
    EXPECT_EQ(again.get("agents", "/p/one"), again.get("agents")["/p/one"]);
    EXPECT_TRUE(again.get("agents", "/p/two").is_null());
    EXPECT_TRUE(again.get("trust").is_null());
    // count held the number 3; setting member x replaced it with the object {"x": 1}.
    EXPECT_EQ(again.get("count"), (Json{{"x", 1}}));
    EXPECT_EQ(unordered(again.all()), unordered(Json{{"layout", {{"panes", 2}}},
                                                     {"page", Json::object()},
                                                     {"agents", again.get("agents")},
                                                     {"count", {{"x", 1}}}}));
    // A clean start with no earlier file raises no notice.
    EXPECT_TRUE(again.take_notices().empty());
}

// The JSON file of earlier releases goes into the database once and stays beside it as a backup;
// a damaged one or one of a newer release is set aside with a notice, as it always was.
TEST(StateDatabase, ImportsTheEarlierJsonFileOnce) {
    const Json earlier = {
        {"projects", {{"current", "/p"}, {"recent", Json::array({"/p", "/q"})}}},
        {"layout", {{"split", 0.5}}},
        {"agents", {{"/p", Json::array({{{"id", "a1"}, {"cli", "claude"}, {"env", {{"K", "v"}}}}})}}},
        {"repo_trust", {{"/p", {{"trusted", false}, {"project_commands", Json::array()}}}}},
        {"running", Json::array()},
    };
    struct Case {
        const char* name;
        std::string contents;
        Json imported;
        const char* notice;  // part of the one notice, or nothing
        const char* kept_as;
    };
    // A good file's data is imported whole and kept as state.json.imported. A truncated file, or
    // one at version 99, imports nothing, gives one notice and is kept under a name beginning
    // state.json.unreadable- followed by a suffix the test does not fix.
    const Case cases[] = {
        {"today's file", Json{{"version", 1}, {"data", earlier}}.dump(2), earlier, nullptr, "state.json.imported"},
        {"damaged", "{\"version\": 1, \"data\": {\"lay", Json::object(), "not a file Vexlor can read",
         "state.json.unreadable-"},
        {"from a newer release", "{\"version\": 99, \"data\": {}}", Json::object(), "newer version",
         "state.json.unreadable-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "state.json", c.contents);
        {
            StateDatabase db(dir.path(), "state.db", "state.json");
            EXPECT_EQ(unordered(db.all()), unordered(c.imported));
            const auto notices = db.take_notices();
            if (c.notice) {
                ASSERT_EQ(notices.size(), 1u);
                EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
            } else {
                EXPECT_TRUE(notices.empty()) << notices[0];
            }
        }
        const auto names = files_in(dir.path());
        const auto kept =
            std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(c.kept_as, 0) == 0; });
        ASSERT_NE(kept, names.end());
        // The kept file must match what was written byte for byte, even when it could not be read.
        EXPECT_EQ(read_file(dir / *kept), c.contents);
        // Once only: a state.json that turns up later (an earlier release run again) is not taken.
        write_file(dir / "state.json", Json{{"version", 1}, {"data", {{"layout", 7}}}}.dump());
        // The reopened database ignores the new state.json holding layout 7 and still has exactly
        // what the first open imported.
        StateDatabase again(dir.path(), "state.db", "state.json");
        EXPECT_EQ(unordered(again.all()), unordered(c.imported));
    }
}

TEST(StateDatabase, AnUnreadableDatabaseIsSetAsideNeverEmptied) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    // 8192 bytes of 'x' cannot be opened as a database. The second case builds a real database
    // whose user_version is 99, which the store must report as a newer version.
    const Case cases[] = {
        {"not a database", [](const std::string& path) { write_file(path, std::string(8192, 'x')); },
         "not a database Vexlor can read"},
        {"from a newer release",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 99;", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "newer version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir / "state.db");
        const std::string before = read_file(dir / "state.db");
        StateDatabase db(dir.path(), "state.db", "state.json");
        const auto notices = db.take_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(c.reason), std::string::npos) << notices[0];
        const auto names = files_in(dir.path());
        // Files set aside may include -wal and -shm companions; only the main file is compared
        // with the original bytes.
        const auto aside = std::find_if(names.begin(), names.end(), [](const std::string& n) {
            return n.rfind("state.db.unreadable-", 0) == 0 && n.find("-wal") == std::string::npos &&
                   n.find("-shm") == std::string::npos;
        });
        ASSERT_NE(aside, names.end());
        EXPECT_TRUE(read_file(dir / *aside) == before);
        // After the old file is set aside a fresh database takes its place, and a value written
        // now is seen by a new instance.
        db.set("layout", 1);
        EXPECT_EQ(StateDatabase(dir.path(), "state.db", "state.json").get("layout"), 1);
    }
}

TEST(StateDatabase, AFailedWriteSaysWhyAndKeepsWhatWasThere) {
    TempDir dir;
    write_file(dir / "blocker", "a file where the folder should be");
    // The folder path names a plain file, so nothing can be created there. set throws, and get
    // still reports null.
    StateDatabase db(dir / "blocker", "state.db", "state.json");
    EXPECT_THROW(db.set("layout", 1), std::runtime_error);
    EXPECT_TRUE(db.get("layout").is_null());
    // A change that throws half-way leaves nothing of itself behind.
    StateDatabase good(dir / "good", "state.db", "state.json");
    good.set("agents", Json{{"/p", 1}});
    // Without a member name the callback gets the whole value. Throwing after adding /q must roll
    // the change back and leave only /p.
    EXPECT_THROW(good.update("agents",
                             [](Json& all) {
                                 all["/q"] = 2;
                                 throw std::runtime_error("changed my mind");
                             }),
                 std::runtime_error);
    EXPECT_EQ(good.get("agents"), (Json{{"/p", 1}}));
}

// Two hosts, each its own process, change the database at once for ten seconds: every change of
// both is there at the end, a count both increase loses no step, and each sees the other's.
TEST(StateDatabase, TwoHostsSavingAtOnceLoseNothing) {
    TempDir dir;
    const std::string folder = dir / "state";
    // The database is seeded before the fork, so both processes open an existing file.
    StateDatabase(folder, "state.db", "state.json").set("layout", 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Returns how many rounds it made.
    auto host = [&](const std::string& name) {
        StateDatabase db(folder, "state.db", "state.json");
        int i = 0;
        for (; std::chrono::steady_clock::now() < until; ++i) {
            // Every round adds a member under a new name, so the final member count must equal the
            // two processes' rounds added together.
            db.update("agents", name + std::to_string(i), [&](Json& value) { value = i; });
            db.set(name + "-setting", i);
            // A read-modify-write increment. If an update ever worked from a stale value, count
            // would end below the total rounds.
            db.update("count", [](Json& n) { n = n.is_number() ? n.get<int>() + 1 : 1; });
        }
        return i;
    };
    // After fork the child's memory is separate, so it sends its round count back through a pipe.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The child leaves with _exit, which skips the atexit handlers and static destructors that
        // belong to the parent's test run.
        const int rounds = host("b");
        (void)!::write(pipe_fds[1], &rounds, sizeof rounds);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    const int a_rounds = host("a");
    int b_rounds = 0;
    ASSERT_EQ(::read(pipe_fds[0], &b_rounds, sizeof b_rounds), static_cast<ssize_t>(sizeof b_rounds));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Requiring more than ten rounds from each process keeps the test from passing on a near-empty
    // run.
    ASSERT_GT(a_rounds, 10);
    ASSERT_GT(b_rounds, 10);
    StateDatabase after(folder, "state.db", "state.json");
    EXPECT_EQ(after.get("agents").size(), static_cast<std::size_t>(a_rounds + b_rounds));
    // The last round index is rounds − 1; for example, 50 rounds end with a setting of 49, so each
    // process's final write survived the other's.
    EXPECT_EQ(after.get("a-setting"), a_rounds - 1);
    EXPECT_EQ(after.get("b-setting"), b_rounds - 1);
    EXPECT_EQ(after.get("count"), a_rounds + b_rounds);
}

}  // namespace
}  // namespace vexlor
