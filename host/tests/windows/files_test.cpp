/*
 * Tests the Windows file commands and helpers: folder listings, reading text files with a size
 * limit, binary detection and UTF-8 repair. It also covers small file helpers, the default project
 * folder, text helpers and run keys. The state database and settings file are exercised in a
 * folder with a non-ASCII name, including two writers updating the settings at once.
 */
#include <thread>

#include "base/state_store.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "bridge/run_key.hpp"
#include "windows_support.hpp"

namespace vexlor::test {
namespace {

class FilesTest : public HostCommandTest {
protected:
    static std::vector<std::string> names(const Json& listing) {
        std::vector<std::string> out;
        for (const Json& e : listing) out.push_back(e["name"]);
        return out;
    }
};

// Folders come before files, and each group is ordered by lower-case key, so .github sorts before
// assets and Src, and A.lua before b.lua. .git and node_modules are left out. The two non-ASCII
// names follow every ASCII name, consistent with comparing lower-cased UTF-8 bytes, whose lead
// bytes lie above z.
TEST_F(FilesTest, ListingSortsByLowerCaseAndJoinsWithBackslash) {
    const std::string root = dir / "project";
    for (const char* folder : {"Src", "assets", ".git", "node_modules", ".github"})
        std::filesystem::create_directories(wide_path(root + "\\" + folder));
    write_file(root + "\\b.lua", "12345");
    write_file(root + "\\A.lua", "");
    write_file(root + "\\\xC3\x96lfass.lua", "");
    write_file(root + "\\zebra.lua", "");
    write_file(root + "\\\xE6\x97\xA5\xE6\x9C\xAC.lua", "");

    const Json listing = ok("fs_list_dir", {{"path", root}});
    EXPECT_EQ(names(listing), (std::vector<std::string>{".github", "assets", "Src", "A.lua", "b.lua", "zebra.lua",
                                                        "\xC3\x96lfass.lua", "\xE6\x97\xA5\xE6\x9C\xAC.lua"}));
    // Each entry joins folder and name with a backslash and gives the size in bytes, 5 for
    // "12345".
    EXPECT_EQ(listing[4].dump(),
              Json({{"name", "b.lua"}, {"path", root + "\\b.lua"}, {"is_dir", false}, {"size", 5}}).dump());
    EXPECT_EQ(listing[1]["is_dir"], true);
    // The folder text is kept as received; a trailing separator of either kind is not doubled.
    EXPECT_EQ(ok("fs_list_dir", {{"path", root + "\\"}})[1]["path"], root + "\\assets");
    EXPECT_EQ(ok("fs_list_dir", {{"path", root + "/"}})[1]["path"], root + "/assets");

    const std::string missing = dir / "missing";
    // The refusal starts with "cannot open" and the path, and the system's own reason must follow
    // the colon.
    const std::string refused = error("fs_list_dir", {{"path", missing}});
    EXPECT_EQ(refused.rfind("cannot open " + missing + ": ", 0), 0u) << refused;
    EXPECT_GT(refused.size(), ("cannot open " + missing + ": ").size());
}

// A symbolic link to a folder is listed as a file: it sorts after the real folder and reports
// is_dir false. Where the link cannot be created, the test is skipped rather than failed.
TEST_F(FilesTest, LinkToAFolderIsNotAFolder) {
    if (running_under_wine()) GTEST_SKIP() << "Wine's listing leaves links to folders out; needs real Windows";
    const std::string root = dir / "project";
    std::filesystem::create_directories(wide_path(root + "\\real"));
    if (!::CreateSymbolicLinkW(win32::widen(root + "\\link").c_str(), win32::widen(root + "\\real").c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "cannot create a link to a folder here: " << win32::last_error_text();
    const Json listing = ok("fs_list_dir", {{"path", root}});
    ASSERT_EQ(names(listing), (std::vector<std::string>{"real", "link"}));
    EXPECT_EQ(listing[1]["is_dir"], false);
}

TEST_F(FilesTest, ReadTextThroughUnicodePaths) {
    // The viewer reads inside open projects only: the test's folder is the one open.
    ok("state_set", {{"key", "projects"}, {"value", {{"current", dir.str()}, {"recent", Json::array()}}}});
    // The size counts raw bytes: 7 for print(', 2 for the two-byte letter, 2 for '), 1 for the
    // newline and 1 for the 0xFF byte make 13. The returned text carries that last byte as the
    // three-byte U+FFFD.
    const std::string file = dir / "\xE6\x97\xA5\xE6\x9C\xAC\\sp\xC3\xA4ter.lua";
    write_file(file, "print('\xC3\xA4')\n\xff");
    EXPECT_EQ(ok("fs_read_text", {{"path", file}}).dump(),
              Json({{"text", "print('\xC3\xA4')\n\xEF\xBF\xBD"}, {"size", 13}, {"truncated", false}}).dump());

    // Only the first 524288 bytes are returned, with truncated set and size still the full 600000.
    // The zero byte at index 8000 grows into three bytes, so the text is 524288 + 2 long.
    std::string big(600000, 'a');
    big[8000] = '\0';  // past the part that decides whether a file is binary
    write_file(dir / "big.txt", big);
    const Json head = ok("fs_read_text", {{"path", dir / "big.txt"}});
    EXPECT_EQ(head["size"], 600000);
    EXPECT_EQ(head["truncated"], true);
    // The zero byte reads as U+FFFD, as on every platform.
    const std::string text = head["text"];
    EXPECT_EQ(text.size(), 524288u + 2);
    EXPECT_EQ(text.substr(8000, 3), "\xEF\xBF\xBD");

    // Zero bytes at offsets 1 and 3 fall inside the checked head, so this text is refused as
    // binary. A missing file and a folder also give errors.
    write_file(dir / "utf16.txt", std::string("a\0b\0", 4));
    EXPECT_EQ(error("fs_read_text", {{"path", dir / "utf16.txt"}}), "binary file");
    EXPECT_FALSE(error("fs_read_text", {{"path", dir / "missing.txt"}}).empty());
    EXPECT_FALSE(error("fs_read_text", {{"path", dir.str()}}).empty());
}

// Both path_exists and read_file_if_present report the absent file. The info folder is created
// before the first append, and the second append adds to the file instead of replacing it.
TEST_F(FilesTest, ExcludeFileOperations) {
    const std::string file = dir / "info\\exclude";
    std::string bytes;
    EXPECT_FALSE(path_exists(file));
    EXPECT_FALSE(read_file_if_present(file, bytes));
    std::filesystem::create_directories(wide_path(dir / "info"));
    append_to_file(file, "first\n");
    append_to_file(file, "second\n");
    EXPECT_TRUE(path_exists(file));
    EXPECT_TRUE(is_folder(dir / "info"));
    EXPECT_FALSE(is_folder(file));
    ASSERT_TRUE(read_file_if_present(file, bytes));
    EXPECT_EQ(bytes, "first\nsecond\n");
}

// The command returns a folder ending in Vexlor\pet-paradise, the folder exists afterwards, and a
// second call returns the same path.
TEST_F(FilesTest, DefaultProjectFolderIsInDocuments) {
    const Json first = ok("default_project_dir", nullptr);
    ASSERT_TRUE(first.is_string());
    const std::string path = first;
    EXPECT_TRUE(path.ends_with("\\Vexlor\\pet-paradise")) << path;
    EXPECT_TRUE(is_folder(path)) << path;
    EXPECT_EQ(ok("default_project_dir", nullptr), first);
}

// utf8_lossy keeps valid UTF-8 and replaces a bad byte with U+FFFD. lower_case_key lowers the
// two-byte letter as well as ASCII.
TEST(Text, ReplacementAndRunKeys) {
    EXPECT_EQ(utf8_lossy("plain \xE2\x9C\x93"), "plain \xE2\x9C\x93");
    EXPECT_EQ(utf8_lossy("a\xff"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(lower_case_key("\xC3\x96LFASS Src"), "\xC3\xB6lfass src");

    // 32 bytes in Base64: ten groups of three bytes give 40 characters, and the last two bytes
    // give 3 more, so 43 in all.
    const std::string key = make_run_key();
    EXPECT_EQ(key.size(), 43u);  // 256 bits in URL-safe Base64 without padding
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(make_run_key(), key);
    // A key matches only an equal non-empty key. One changed character, a missing character, or
    // two empty keys all fail.
    EXPECT_TRUE(run_key_matches(key, key));
    std::string other = key;
    other.back() = other.back() == 'A' ? 'B' : 'A';
    EXPECT_FALSE(run_key_matches(key, other));
    EXPECT_FALSE(run_key_matches(key, key.substr(1)));
    EXPECT_FALSE(run_key_matches("", ""));
}

// The kept values in a profile folder with a name beyond ASCII: the state database through
// SQLite's own UTF-16 paths, the settings file through the lock two hosts take in turn.
TEST(KeptValues, StateAndSettingsInAFolderNamedBeyondAscii) {
    TempDir dir;
    const std::string folder = dir / "Zo\xC3\xAB \xE6\x97\xA5";
    {
        // The first store lives only inside this block, so the store opened below must find its
        // values in the files.
        StateStore store(folder + "\\config", folder + "\\state");
        store.state().set("layout", Json{{"panes", 2}});
        store.state().update("agents", "C:\\p", [](Json& list) { list = Json::array({"a1"}); });
        store.settings().set("theme", "dark");
    }
    StateStore again(folder + "\\config", folder + "\\state");
    EXPECT_EQ(again.state().get("layout"), (Json{{"panes", 2}}));
    EXPECT_EQ(again.state().get("agents", "C:\\p"), Json::array({"a1"}));
    EXPECT_EQ(again.settings().get("theme"), "dark");
    EXPECT_TRUE(again.take_notices().empty());

    // Two copies in memory, as two hosts have, change the settings at once: nothing is lost.
    StateFile first(folder + "\\config", "settings.json", 1), second(folder + "\\config", "settings.json", 1);
    constexpr int rounds = 50;
    // Each round adds one key unique to its writer. Two threads each run 50 rounds on separate
    // copies, so 100 keys at the end shows that no update overwrote another.
    auto host = [](StateFile& file, const std::string& name) {
        for (int i = 0; i < rounds; ++i)
            file.update("custom", [&](Json& all) {
                if (!all.is_object()) all = Json::object();
                all[name + std::to_string(i)] = i;
            });
    };
    std::thread a(host, std::ref(first), "a"), b(host, std::ref(second), "b");
    a.join();
    b.join();
    EXPECT_EQ(StateFile(folder + "\\config", "settings.json", 1).get("custom").size(), 2u * rounds);
}

}  // namespace
}  // namespace vexlor::test
