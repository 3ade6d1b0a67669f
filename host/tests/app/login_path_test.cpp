#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/login_path.hpp"
#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

TEST(LoginPath, MergesTheLoginShellsFoldersFirst) {
    struct Case {
        const char* login;
        const char* inherited;
        const char* merged;
    };
    const Case cases[] = {
        {"/home/u/.npm/bin:/usr/bin:/bin", "/usr/bin:/bin", "/home/u/.npm/bin:/usr/bin:/bin"},
        // Folders only the desktop session has are kept, after the login shell's.
        {"/usr/local/bin:/usr/bin", "/usr/bin:/snap/bin", "/usr/local/bin:/usr/bin:/snap/bin"},
        // Empty entries would mean the current folder: dropped, as are repeats.
        {"/a::/b:/a:", ":/b:/c", "/a:/b:/c"},
        {"/a", "", "/a"},
        {"", "/usr/bin", "/usr/bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge_search_paths(c.login, c.inherited), c.merged) << c.login << " + " << c.inherited;
}

TEST(LoginPath, FindsThePathAmongWhatProfilesPrint) {
    const std::string marked = "<vexlor-path>/x/bin:/usr/bin</vexlor-path>";
    struct Case {
        std::string output;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {marked, "/x/bin:/usr/bin"},
        {"Welcome!\n" + marked + "\nlogout\n", "/x/bin:/usr/bin"},
        // A profile that echoes the marker itself does not fool it: the last one counts.
        {"<vexlor-path>junk\n" + marked, "/x/bin:/usr/bin"},
        {"/usr/bin", std::nullopt},
        {"<vexlor-path>/usr/bin", std::nullopt},
        {"<vexlor-path></vexlor-path>", std::nullopt},
        {"<vexlor-path>/a\n/b</vexlor-path>", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(login_path_from_output(c.output), c.path) << c.output;
}

// Stand-in login shells: each gets the real arguments and runs the real command through sh.
TEST(LoginPath, ReadsThePathALoginShellEndsUpWith) {
    test::TempDir dir;
    const std::string greeting =
        dir.script("greeting-sh",
                   "[ \"$1 $2 $3\" = '-l -i -c' ] || { echo \"unexpected arguments: $*\" >&2; exit 9; }\n"
                   "echo 'Last login: today'\n"
                   "PATH=/opt/tools/bin:$PATH exec /bin/sh -c \"$4\"");
    const std::string failing = dir.script("failing-sh", "echo 'profile broken' >&2\nexit 3");
    const std::string hanging = dir.script("hanging-sh", "exec sleep 30");

    const LoginPathResult ok = read_login_path(greeting, std::chrono::seconds(5));
    ASSERT_TRUE(ok.path) << ok.error;
    EXPECT_EQ(ok.path->rfind("/opt/tools/bin:", 0), 0u) << *ok.path;

    const LoginPathResult failed = read_login_path(failing, std::chrono::seconds(5));
    EXPECT_FALSE(failed.path);
    EXPECT_EQ(failed.error, "it exited with 3");

    const LoginPathResult missing = read_login_path(dir / "no-such-shell", std::chrono::seconds(5));
    EXPECT_FALSE(missing.path);
    EXPECT_EQ(missing.error.rfind("could not start it: ", 0), 0u) << missing.error;

    const auto start = std::chrono::steady_clock::now();
    const LoginPathResult slow = read_login_path(hanging, std::chrono::milliseconds(300));
    EXPECT_FALSE(slow.path);
    EXPECT_EQ(slow.error, "it gave no answer within 300 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The shell is read while the program goes on starting: these shells answer only once the test,
// after the reader has been made, lets them go on. adopt() then merges what they said into PATH,
// or leaves PATH as it was.
TEST(LoginPath, AdoptsThePathReadWhileTheProgramStarts) {
    test::TempDir dir;
    const std::string go = dir / "go";
    const std::string wait = "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n";
    const char* inherited = std::getenv("PATH");
    const std::string saved = inherited ? inherited : "";
    struct Case {
        std::string body;
        std::string path;  // PATH after adopt()
    };
    const Case cases[] = {
        {wait + "PATH=/opt/late/bin:$PATH exec /bin/sh -c \"$4\"", merge_search_paths("/opt/late/bin:" + saved, saved)},
        {wait + "exit 3", saved},
        {wait + "echo 'no marker here'", saved},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(go);
        {
            LoginPathAdoption adoption(dir.script("login-sh", c.body), std::chrono::seconds(20));
            std::ofstream(go) << "";
            adoption.adopt();
            adoption.adopt();  // once only: a second call changes nothing
            const char* now = std::getenv("PATH");
            EXPECT_EQ(now ? now : "", c.path) << c.body;
        }
        ::setenv("PATH", saved.c_str(), 1);
    }
}

}  // namespace
}  // namespace vexlor
