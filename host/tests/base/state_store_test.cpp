/*
 * Tests StateFile, a JSON file holding a version and a data object. It is written owner-only and
 * may be shared by several instances. Each test works in a temporary folder, writes through set or
 * update, then reads back through a new instance or from the raw file. Cases cover persistence and
 * file mode, two threads writing at once, unreadable files set aside with one notice, and a write
 * that fails.
 */
#include "base/state_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

using test::files_in;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(StateFile, KeepsValuesAcrossRunsInAVersionedFile) {
    TempDir dir;
    {
        // The third argument is the version written to the file; a file carrying a higher one is
        // refused as newer, as the case with 99 shows.
        StateFile file(dir / "state", "state.json", 1);
        EXPECT_TRUE(file.get("layout").is_null());
        file.set("layout", Json{{"panes", 2}});
        file.set("projects", Json::array({"/a", "/b"}));
        file.set("projects", nullptr);  // null removes
    }
    StateFile again(dir / "state", "state.json", 1);
    EXPECT_EQ(again.get("layout"), (Json{{"panes", 2}}));
    EXPECT_TRUE(again.get("projects").is_null());
    EXPECT_TRUE(again.take_notices().empty());
    const Json on_disk = Json::parse(read_file(dir / "state/state.json"));
    EXPECT_EQ(on_disk["version"], 1);
    // Only the owner may read what the host remembers; no temporary file stays behind.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "state/state.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the data file and its lock file may remain, so any file used while writing must be
    // gone.
    EXPECT_EQ(files_in(dir / "state"), (std::vector<std::string>{"state.json", "state.json.lock"}));
}

// Two hosts on one home, each with its own copy in memory, change the file at once for a while:
// every change of both is there at the end, and each sees the other's.
TEST(StateFile, TwoHostsOnOneFileLoseNothingOfEachOther) {
    TempDir dir;
    // The two instances share a path but each holds its own copy in memory.
    StateFile first(dir / "state", "state.json", 1), second(dir / "state", "state.json", 1);
    constexpr int rounds = 200;
    auto host = [&dir](StateFile& file, const std::string& name) {
        for (int i = 0; i < rounds; ++i) {
            file.update("agents", [&](Json& all) {
                if (!all.is_object()) all = Json::object();
                all[name + std::to_string(i)] = i;
            });
            file.set(name + "-setting", i);
        }
    };
    std::thread a(host, std::ref(first), "a"), b(host, std::ref(second), "b");
    a.join();
    b.join();
    StateFile after(dir / "state", "state.json", 1);
    for (StateFile* file : {&first, &second, &after}) {
        const Json agents = file->get("agents");
        // Both writers and a fresh reader must see all 2 × 200 = 400 members and each other's last
        // setting, so an open instance picks up the other's writes.
        EXPECT_EQ(agents.size(), 2u * rounds);
        EXPECT_EQ(file->get("a-setting"), rounds - 1);
        EXPECT_EQ(file->get("b-setting"), rounds - 1);
    }
}

TEST(StateFile, UnreadableFilesAreSetAsideWithANoticeNeverEmptied) {
    struct Case {
        const char* name;
        std::string contents;
        const char* reason;
    };
    const Case cases[] = {
        {"truncated JSON", "{\"version\": 1, \"data\": {\"lay", "not a file Vexlor can read"},
        {"no data object", "{\"version\": 1, \"data\": []}", "not a file Vexlor can read"},
        {"not an object", "[1, 2]", "not a file Vexlor can read"},
        {"from a newer version", "{\"version\": 99, \"data\": {}}", "newer version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "state.json", c.contents);
        StateFile file(dir.path(), "state.json", 1);
        // On unreadable input the instance starts empty. The notice is handed out once, and a
        // second take_notices returns nothing.
        EXPECT_TRUE(file.all().empty());
        const auto notices = file.take_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(c.reason), std::string::npos) << notices[0];
        EXPECT_TRUE(file.take_notices().empty());
        // The damaged file is kept whole under another name, and new values can be saved.
        const auto names = files_in(dir.path());
        // Exactly one file must remain, and its name must start with state.json.unreadable-.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("state.json.unreadable-", 0), 0u) << names[0];
        EXPECT_EQ(read_file(dir / names[0]), c.contents);
        file.set("layout", 1);
        EXPECT_EQ(StateFile(dir.path(), "state.json", 1).get("layout"), 1);
    }
}

TEST(StateFile, AFailedWriteKeepsTheValuesItHad) {
    TempDir dir;
    write_file(dir / "blocker", "a file where the folder should be");
    StateFile file(dir / "blocker", "state.json", 1);
    // blocker is a plain file, so the folder cannot be made. set throws, and the in-memory value
    // stays null.
    EXPECT_THROW(file.set("layout", 1), std::runtime_error);
    EXPECT_TRUE(file.get("layout").is_null());
}

}  // namespace
}  // namespace vexlor
