#include "serve/kept_address.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/json.hpp"
#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::string kept_key(const std::string& path) { return Json::parse(read_file(path))["data"]["key"].get<std::string>(); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KeptAddress, TheKeyIsKeptAcrossRunsForItsOwnerOnlyUntilANewOneIsAskedFor) {
    TempDir dir;
    const std::string folder = dir / "state/vexlor";
    const std::string file = folder + "/serve.json";
    std::string first;
    {
        KeptAddress kept(folder);
        const auto key = kept.key(false);
        EXPECT_FALSE(key.kept);
        EXPECT_TRUE(usable_run_key(key.value));
        EXPECT_TRUE(contains(key.note, "new")) << key.note;
        EXPECT_TRUE(contains(key.note, file)) << key.note;
        first = key.value;
    }
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(kept_key(file), first);
    {
        KeptAddress kept(folder);
        const auto key = kept.key(false);
        EXPECT_TRUE(key.kept);
        EXPECT_EQ(key.value, first);
        EXPECT_TRUE(contains(key.note, file)) << key.note;
        EXPECT_TRUE(kept.take_notices().empty());
    }
    std::string second;
    {
        KeptAddress kept(folder);
        const auto key = kept.key(true);
        EXPECT_FALSE(key.kept);
        EXPECT_NE(key.value, first);
        EXPECT_TRUE(contains(key.note, "no longer connect")) << key.note;
        second = key.value;
    }
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(kept_key(file), second);
    EXPECT_EQ(KeptAddress(folder).key(false).value, second);
    // Written whole: no temporary file stays beside it (the lock two hosts share it by is no copy).
    std::size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() != ".lock") ++files;
    EXPECT_EQ(files, 1u);
}

TEST(KeptAddress, AKeptKeyThatCannotBeTrustedIsReplacedWithANote) {
    struct Case {
        const char* what;
        std::string contents;
        unsigned mode;
        const char* said;  // in the notice of the file set aside, or in the key's note
    };
    const Case cases[] = {
        {"garbled file", "{\"version\": 1, \"data\": {\"key\": \"abc", 0600, "not a file Vexlor can read"},
        {"not JSON at all", std::string("\x00\xff\x13", 3), 0600, "not a file Vexlor can read"},
        {"from a newer version", R"({"version": 9, "data": {"key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})", 0600,
         "newer version"},
        {"a key too short", R"({"version": 1, "data": {"key": "short"}})", 0600, "not a key Vexlor makes"},
        {"a key with other characters", R"({"version": 1, "data": {"key": "AAAAAAAAAAAAAAAAAAAAAAAA/+=="}})", 0600,
         "not a key Vexlor makes"},
        {"a key that is no text", R"({"version": 1, "data": {"key": 12345}})", 0600, "not a key Vexlor makes"},
        {"readable by other users", R"({"version": 1, "data": {"key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})", 0644,
         "other users could read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir / "serve.json";
        write_file(file, c.contents, c.mode);
        KeptAddress kept(dir.path());
        const auto key = kept.key(false);
        std::string said = key.note;
        for (const auto& notice : kept.take_notices()) said += "\n" + notice;
        EXPECT_TRUE(contains(said, c.said)) << said;
        EXPECT_FALSE(key.kept);
        EXPECT_TRUE(usable_run_key(key.value)) << key.value;
        EXPECT_NE(key.value, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        // The new key is the one kept now, where only its owner can read it.
        EXPECT_EQ(kept_key(file), key.value);
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(KeptAddress(dir.path()).key(false).value, key.value);
    }
}

TEST(KeptAddress, AKeyThatCannotBeKeptServesOneRunAndSaysSo) {
    TempDir dir;
    // A file where the folder should be: nothing can be read or written there.
    write_file(dir / "blocked", "");
    KeptAddress kept(dir / "blocked/vexlor");
    const auto key = kept.key(false);
    EXPECT_TRUE(usable_run_key(key.value));
    EXPECT_FALSE(key.kept);
    EXPECT_TRUE(contains(key.note, "for this run only")) << key.note;
    // Asked for a new key, it refuses rather than leave the old one to open the next runs.
    EXPECT_THROW(kept.key(true), std::runtime_error);

    const auto alone = KeptAddress("").key(false);
    EXPECT_TRUE(usable_run_key(alone.value));
    EXPECT_TRUE(contains(alone.note, "for this run only")) << alone.note;
}

TEST(KeptAddress, TheLastPortIsRememberedBesideTheKey) {
    TempDir dir;
    std::string key;
    {
        KeptAddress kept(dir.path());
        EXPECT_EQ(kept.last_port(), 0);
        key = kept.key(false).value;
        EXPECT_EQ(kept.remember_port(8123), std::nullopt);
    }
    KeptAddress kept(dir.path());
    EXPECT_EQ(kept.last_port(), 8123);
    EXPECT_EQ(kept.key(false).value, key);
    write_file(dir / "serve.json", R"({"version": 1, "data": {"port": 70000}})", 0600);
    EXPECT_EQ(KeptAddress(dir.path()).last_port(), 0);
}

// A run restarting into this one hands its key over, in the form releases before the kept key
// used; it is kept only when there is no kept key to follow instead.
TEST(KeptAddress, AHandedOverKeyIsTakenOnlyWhenNoneIsKept) {
    const std::string handed = "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH";
    TempDir dir;
    const auto taken = KeptAddress(dir.path()).key(false, handed);
    EXPECT_EQ(taken.value, handed);
    EXPECT_TRUE(taken.kept);
    EXPECT_EQ(kept_key(dir / "serve.json"), handed);

    EXPECT_EQ(KeptAddress(dir.path()).key(false, "OTHEROTHEROTHEROTHEROTHEROTHER").value, handed);
    EXPECT_NE(KeptAddress(dir.path()).key(true, handed).value, handed);

    TempDir fresh;
    EXPECT_NE(KeptAddress(fresh.path()).key(false, "not a key").value, "not a key");
}

}  // namespace
}  // namespace vexlor
