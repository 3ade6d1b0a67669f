/*
 * Checks the host's file commands used by the viewer: joining paths, listing a folder, reading a
 * file as text, and git statuses of changed files. ProjectFilesTest builds on HostCommandTest and,
 * before each test, stores the test's temporary folder as the current project through state_set,
 * because these commands read only inside open projects. Most tests call a command through ok or
 * error and compare the JSON answer. One test dispatches commands directly and runs the loop, to
 * show that a long listing does not block other commands.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.hpp"
#include "support/temp_repo.hpp"

namespace vexlor::test {
namespace {

// Each case gives the folder, the separator the platform would add, and the expected join. A
// trailing separator of either kind is never doubled: "C:/" with '\\' gives "C:/a.lua", not
// "C:/\\a.lua".
TEST(JoinPath, AddsTheSeparatorOnlyWhenMissing) {
    struct Case {
        const char* folder;
        char separator;
        const char* joined;
    };
    const Case cases[] = {
        {"/home/me/game", '/', "/home/me/game/a.lua"},
        {"/home/me/game/", '/', "/home/me/game/a.lua"},
        {"/", '/', "/a.lua"},
        {"C:\\Users\\me\\game", '\\', "C:\\Users\\me\\game\\a.lua"},
        {"C:\\Users\\me\\game\\", '\\', "C:\\Users\\me\\game\\a.lua"},
        // git prints Windows roots with forward slashes; those count as separators there.
        {"C:/Users/me/game", '\\', "C:/Users/me/game\\a.lua"},
        {"C:/", '\\', "C:/a.lua"},
    };
    // The folder is streamed into a failure message so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(join_path_with(c.folder, "a.lua", c.separator), c.joined) << c.folder;
}

class ProjectFilesTest : public HostCommandTest {
protected:
    // The viewer reads inside open projects only: the test's folder is the one open.
    void SetUp() override {
        HostCommandTest::SetUp();
        // The value stored under "projects" holds the test folder as current, with a trailing "/",
        // and an empty recent list.
        ok("state_set", {{"key", "projects"}, {"value", {{"current", dir.str() + "/"}, {"recent", Json::array()}}}});
    }

    // Keeps only each entry's "name", in the order the listing gave, so the order tests compare
    // plain strings.
    std::vector<std::string> names(const Json& listing) {
        std::vector<std::string> out;
        for (const Json& e : listing) out.push_back(e["name"]);
        return out;
    }
};

// A huge folder is listed on the worker pool: a command asked meanwhile answers first, inside its
// own call, while the listing is still out.
TEST_F(ProjectFilesTest, AHugeListingHoldsNoOtherCommand) {
    const std::string root = dir / "huge";
    fs::create_directories(root);
    // The files are created empty with a bare open and close. ASSERT_GE stops the test at the
    // first file that cannot be made.
    for (int i = 0; i < 50000; ++i) {
        const std::string name = root + "/f" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::vector<std::string> order;
    std::size_t listed = 0;
    // dispatch returns before the listing is done. Its callback records the entry count and its
    // place in the order.
    core.commands().dispatch("fs_list_dir", {{"path", root}}, [&](Outcome o) {
        listed = o.value.size();
        order.push_back("fs_list_dir");
    });
    core.commands().dispatch("app_info", nullptr, [&](Outcome) { order.push_back("app_info"); });
    // app_info has already answered inside its own dispatch call, while fs_list_dir has not.
    EXPECT_EQ(order, std::vector<std::string>{"app_info"});
    // Runs the loop until both callbacks have fired, giving up after 60 seconds.
    loop.run_until([&] { return order.size() == 2; }, std::chrono::seconds(60));
    EXPECT_EQ(order, (std::vector<std::string>{"app_info", "fs_list_dir"}));
    EXPECT_EQ(listed, 50000u);
}

TEST_F(ProjectFilesTest, ListingPutsFoldersFirstThenSortsByLowerCase) {
    const std::string root = dir / "project";
    fs::create_directories(root + "/Src");
    fs::create_directories(root + "/assets");
    write_file(root + "/b.lua", "12345");
    write_file(root + "/A.lua", "");
    write_file(root + "/Ölfass.lua", "");
    write_file(root + "/zebra.lua", "");

    const Json listing = ok("fs_list_dir", {{"path", root}});
    // Folders come first ("assets" before "Src" when compared in lower case), then files in the
    // same way. "Ölfass.lua" lands after "zebra.lua" because its first UTF-8 byte is above every
    // ASCII letter.
    EXPECT_EQ(names(listing), (std::vector<std::string>{"assets", "Src", "A.lua", "b.lua", "zebra.lua", "Ölfass.lua"}));
    // The whole entry for b.lua is compared through dump, including size 5 for the five bytes
    // written.
    EXPECT_EQ(listing[3].dump(),
              Json({{"name", "b.lua"}, {"path", root + "/b.lua"}, {"is_dir", false}, {"size", 5}}).dump());
    EXPECT_EQ(listing[0]["is_dir"], true);

    // The folder text is kept as received; a trailing separator is not doubled.
    EXPECT_EQ(ok("fs_list_dir", {{"path", root + "/"}})[0]["path"], root + "/assets");
}

// Only .git, .vexlor, node_modules and target are hidden, matched by exact case: "Target" stays
// visible. Other dot names such as .github, .env and .gitignore are listed too.
TEST_F(ProjectFilesTest, ListingHidesOnlyTheFourNames) {
    const std::string root = dir / "project";
    for (const char* folder : {".git", ".vexlor", "node_modules", "target", ".github", "Target"})
        fs::create_directories(root + "/" + folder);
    write_file(root + "/.env", "SECRET=1");
    write_file(root + "/.gitignore", "");
    EXPECT_EQ(names(ok("fs_list_dir", {{"path", root}})),
              (std::vector<std::string>{".github", "Target", ".env", ".gitignore"}));
}

TEST_F(ProjectFilesTest, ListingOddEntries) {
    const std::string root = dir / "project";
    fs::create_directories(root + "/real");
    fs::create_directory_symlink(root + "/real", root + "/link");
    fs::create_symlink(root + "/nowhere", root + "/dangling");
    write_file(root + "/bad\xff name", "");

    // The symlink to a folder is listed as a non-folder and sorts with the files. The dangling
    // link is listed as well. The 0xff byte in a name comes back as the UTF-8 replacement
    // character.
    const Json listing = ok("fs_list_dir", {{"path", root}});
    EXPECT_EQ(names(listing), (std::vector<std::string>{"real", "bad\xEF\xBF\xBD name", "dangling", "link"}));
    EXPECT_EQ(listing[3]["is_dir"], false);
}

TEST_F(ProjectFilesTest, ListingRefusesWhatIsNotAnOpenableFolder) {
    write_file(dir / "file.lua", "x");
    const std::pair<std::string, const char*> cases[] = {
        {dir / "missing", "No such file or directory"},
        {dir / "file.lua", "Not a directory"},
        {"", "No such file or directory"},
    };
    // The error is "cannot open ", then the path exactly as sent, then the system's reason. An
    // empty path gets "No such file or directory".
    for (const auto& [path, reason] : cases)
        EXPECT_EQ(error("fs_list_dir", {{"path", path}}), "cannot open " + path + ": " + reason);
}

TEST_F(ProjectFilesTest, ReadTextLimitsAndBinaryTest) {
    // 524288 bytes (512 KiB) is the read limit these cases show. A longer file gives that many
    // bytes with truncated true; a file of exactly that length is not truncated.
    const std::string limit_a(524288, 'a');
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
        bool truncated;
    };
    std::string zero_at_8000(9000, 'x');
    zero_at_8000[8000] = '\0';
    // zero_at_7999 holds zeros at both 7999 and 8000. With a zero at 8000 alone the file is read
    // as text, and with one at 7999 it is binary, so only offsets 0 through 7999 are examined.
    std::string zero_at_7999 = zero_at_8000;
    zero_at_7999[7999] = '\0';
    // "é" is two bytes; the limit falls between them.
    const std::string cut = std::string(524287, 'a') + "\xC3\xA9" + "tail";

    // A zero byte in text, each invalid byte, and a character split by the limit all become the
    // replacement character. "size" stays the file's full byte count.
    const Case cases[] = {
        {"empty", "", "", false},
        {"600,000 bytes", limit_a + std::string(600000 - 524288, 'b'), limit_a, true},
        {"exactly the limit", limit_a, limit_a, false},
        {"zero byte at offset 8,000", zero_at_8000, std::string(8000, 'x') + "\xEF\xBF\xBD" + std::string(999, 'x'),
         false},
        {"character cut by the limit", cut, std::string(524287, 'a') + "\xEF\xBF\xBD", true},
        {"invalid bytes", "ok \xff\xfe end", "ok \xEF\xBF\xBD\xEF\xBF\xBD end", false},
    };
    for (const Case& c : cases) {
        write_file(dir / "f.txt", c.bytes);
        const Json content = ok("fs_read_text", {{"path", dir / "f.txt"}});
        // Compared as a flag: a failure message half a megabyte long helps nobody.
        const std::string text = content["text"];
        // On failure, prints the text's length and its last eight bytes as JSON. The min keeps
        // substr in range for texts shorter than eight bytes, including empty ones.
        EXPECT_TRUE(text == c.text) << c.what << ": " << text.size() << " bytes ending in "
                                    << Json(text.substr(text.size() - std::min<size_t>(text.size(), 8))).dump();
        EXPECT_EQ(content["size"], c.bytes.size()) << c.what;
        EXPECT_EQ(content["truncated"], c.truncated) << c.what;
        // The answer's first key must be "text".
        EXPECT_EQ(std::string(content.begin().key()), "text") << c.what;
    }

    // A UTF-16 little-endian byte order mark followed by two characters. The length 6 is passed so
    // the embedded zero bytes stay in the string; those zeros make the file binary.
    const std::string utf16("\xFF\xFEh\0i\0", 6);
    for (const std::string& bytes : {utf16, zero_at_7999}) {
        write_file(dir / "f.bin", bytes);
        EXPECT_EQ(error("fs_read_text", {{"path", dir / "f.bin"}}), "binary file");
    }
}

TEST_F(ProjectFilesTest, ReadTextReadsOnlyTheStartOfAHugeFile) {
    // A sparse file of 6 GiB: reading it whole would take minutes and gigabytes.
    const std::string path = dir / "huge.log";
    write_file(path, std::string(8192, 'x'));
    // Extending the 8192 bytes to 6 << 30 = 6442450944 bytes leaves a hole that reads as zeros.
    // Those zeros start past offset 8000, so the file is not taken for binary.
    ASSERT_EQ(::truncate(path.c_str(), 6LL << 30), 0);
    const Json content = ok("fs_read_text", {{"path", path}});
    EXPECT_EQ(content["size"], 6ULL << 30);
    EXPECT_EQ(content["truncated"], true);
    // Only the first 8192 bytes are compared; the rest comes from the hole.
    EXPECT_EQ(content["text"].get<std::string>().substr(0, 8192), std::string(8192, 'x'));
}

TEST_F(ProjectFilesTest, ReadTextErrorsAreTheSystemsText) {
    fs::create_directories(dir / "folder");
    // Unlike the listing's errors, these are the system's text alone, without "cannot open" or the
    // path.
    EXPECT_EQ(error("fs_read_text", {{"path", dir / "missing.lua"}}), "No such file or directory");
    EXPECT_EQ(error("fs_read_text", {{"path", dir / "folder"}}), "Is a directory");
    // A named pipe nobody writes to answers at once instead of hanging the host.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(ok("fs_read_text", {{"path", dir / "pipe"}})["text"], "");
}

// Paths the system would read otherwise than they are written are refused: a zero byte that
// would cut the path short, control characters, a place outside the open projects, and a link
// that leads out of the project, also one swapped in for a file the listing showed.
TEST_F(ProjectFilesTest, ReadsStayInsideTheOpenProjects) {
    // A second temporary folder, outside the open project.
    TempDir elsewhere;
    write_file(elsewhere / "secret.txt", "secret\n");
    write_file(dir / "a.txt", "mine\n");
    write_file(dir / "sub/b.txt", "inner\n");
    fs::create_symlink(elsewhere / "secret.txt", dir / "out-link");
    // in-link stays inside the project, so reads through it are allowed; out-link points into
    // elsewhere.
    fs::create_symlink(dir / "sub", dir / "in-link");
    struct Case {
        std::string path;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {dir / "a.txt", ""},
        {dir / "in-link/b.txt", ""},
        {dir / "a.txt" + std::string(1, '\0') + ".png", "the path holds a control character (0x00): "},
        {dir / "a\x1b[2Jb.txt", "the path holds a control character (0x1b): "},
        {elsewhere / "secret.txt", "not inside an open project: "},
        {dir / "../" + fs::path(elsewhere.str()).filename().string() + "/secret.txt", "not inside an open project: "},
        {dir / "out-link", " leads outside "},
    };
    for (const Case& c : cases) {
        if (c.error.empty()) {
            EXPECT_TRUE(ok("fs_read_text", {{"path", c.path}})["text"].is_string()) << c.path;
        } else {
            // Matches the expected part anywhere in the error. The path is printed as JSON so
            // control characters in it are escaped in the failure output.
            EXPECT_NE(error("fs_read_text", {{"path", c.path}}).find(c.error), std::string::npos)
                << Json(c.path).dump();
        }
    }
    // The listing refuses control characters in its path as well.
    EXPECT_NE(error("fs_list_dir", {{"path", dir.str() + std::string(1, '\0')}}).find("control character"),
              std::string::npos);
    // Swapped after the listing: the file the page saw is now a link out.
    fs::remove(dir / "a.txt");
    fs::create_symlink(elsewhere / "secret.txt", dir / "a.txt");
    // The same path that was read earlier is now refused, so the link check happens on each read.
    EXPECT_NE(error("fs_read_text", {{"path", dir / "a.txt"}}).find(" leads outside "), std::string::npos);
}

TEST_F(ProjectFilesTest, StatusesOfEveryChangedFileByItsFullPath) {
    const std::string repo = init_repo_with_identity(dir / "game");
    write_file(repo + "/init.lua", "1");
    write_file(repo + "/old name.lua", "2");
    commit_all(repo, "first");

    // The staged rename gives "R". staged.lua, added and then changed, gives "AM". The untracked
    // file deep in a new folder is reported by its own path, not by its folder.
    write_file(repo + "/init.lua", "changed");  // first line of the output starts with a blank
    git(repo, {"mv", "old name.lua", "new name.lua"});
    write_file(repo + "/src/new folder/café.lua", "");
    write_file(repo + "/staged.lua", "");
    git(repo, {"add", "staged.lua"});
    write_file(repo + "/staged.lua", "and changed");
    fs::create_directories(repo + "/src/deep");

    Json expected = Json::array();
    for (auto [file, status] :
         {std::pair{"init.lua", "M"}, {"new name.lua", "R"}, {"staged.lua", "AM"}, {"src/new folder/café.lua", "??"}})
        expected.push_back({{"path", repo + "/" + file}, {"status", status}});
    // Each status carries the file's full path. The empty src/deep never appears, since git tracks
    // no empty folders.
    EXPECT_EQ(ok("git_file_statuses", {{"path", repo}}).dump(), expected.dump());
    // Asking from a subfolder gives the same whole-repository list with the same full paths.
    EXPECT_EQ(ok("git_file_statuses", {{"path", repo + "/src/deep"}}).dump(), expected.dump());
}

TEST_F(ProjectFilesTest, StatusesOutsideARepositoryAreEmpty) {
    fs::create_directories(dir / "plain");
    // A plain folder, a missing folder and an empty path each answer an empty array, not an error.
    for (const std::string& path : std::vector<std::string>{dir / "plain", dir / "missing", std::string()})
        EXPECT_EQ(ok("git_file_statuses", {{"path", path}}), Json::array()) << path;
}

}  // namespace
}  // namespace vexlor::test
