/*
 * Tests Windows command lookup over PATH and PATHEXT against a simulated disk, and the launch form
 * and command line built for batch scripts and for other files. It also tests POSIX lookup over
 * real temporary folders. Each Windows test walks a table of cases through one loop and labels
 * each failure with the case.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/locator.hpp"
#include "platform/windows_rules.hpp"
#include "support/tool_dir.hpp"

namespace vexlor {
namespace {

// Lower-cases byte by byte. Casting to unsigned char first keeps std::tolower defined for bytes
// above 127.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A disk as Windows sees it: names compare without regard to case.
windows::FileProbe probe_of(std::set<std::string> files, std::set<std::string> binaries = {}) {
    // Both sets are folded once here and every query is folded again, so a probe for
    // "c:\A\GEMINI.bat" finds "C:\a\gemini.BAT".
    std::set<std::string> f, b;
    for (const auto& x : files) f.insert(lower(x));
    for (const auto& x : binaries) b.insert(lower(x));
    // The first predicate answers from files and the second from binaries. Each lambda holds its
    // own copy of its set, so the probe stays valid after the arguments are gone.
    return {[f](const std::string& p) { return f.count(lower(p)) != 0; },
            [b](const std::string& p) { return b.count(lower(p)) != 0; }};
}

TEST(WindowsLocator, SearchOrderOverPathAndPathext) {
    struct Case {
        const char* what;
        const char* name;
        std::set<std::string> files;
        std::set<std::string> binaries;
        const char* path;
        const char* pathext;
        // What locate must return. An empty optional means no match anywhere.
        std::optional<std::string> found;
    };
    // Most cases share this PATHEXT. An appended extension comes back spelled as it is here:
    // "tool" with "C:\a\tool.com" on disk yields "C:\a\tool.COM".
    const char* pe = ".COM;.EXE;.BAT;.CMD";
    // Folder order alone does not decide the result. With codex.exe in C:\a and codex.cmd in C:\b,
    // the expected result is C:\b\codex.cmd even though C:\a comes first in PATH.
    const Case cases[] = {
        {"a .cmd tool",
         "claude",
         {"C:\\npm\\claude.cmd", "C:\\npm\\claude"},
         {},
         "C:\\bin;C:\\npm",
         pe,
         "C:\\npm\\claude.cmd"},
        {".cmd later in PATH beats .exe earlier",
         "codex",
         {"C:\\a\\codex.exe", "C:\\b\\codex.cmd"},
         {},
         "C:\\a;C:\\b",
         pe,
         "C:\\b\\codex.cmd"},
        {".exe when there is no .cmd",
         "codex",
         {"C:\\b\\codex.exe", "C:\\b\\codex.bat"},
         {},
         "C:\\a;C:\\b",
         pe,
         "C:\\b\\codex.exe"},
        {"a bare name through PATHEXT", "gemini", {"C:\\a\\gemini.BAT"}, {}, "C:\\a", pe, "C:\\a\\gemini.BAT"},
        {"PATHEXT order within one folder, spelled as PATHEXT has it",
         "tool",
         {"C:\\a\\tool.bat", "C:\\a\\tool.com"},
         {},
         "C:\\a",
         pe,
         "C:\\a\\tool.COM"},
        {"a bare name never runs an extension-less file",
         "gemini",
         {"C:\\a\\gemini"},
         {"C:\\a\\gemini"},
         "C:\\a",
         pe,
         std::nullopt},
        {"a name that ends in a PATHEXT extension, any case",
         "tool.Bat",
         {"C:\\a\\tool.bat"},
         {},
         "C:\\a",
         pe,
         "C:\\a\\tool.Bat"},
        {"a name with its own other extension", "run.ps1", {"C:\\a\\run.ps1"}, {}, "C:\\a", pe, "C:\\a\\run.ps1"},
        {"relative name against the current folder",
         "tools\\claude",
         {"C:\\proj\\tools\\claude.cmd"},
         {},
         "C:\\a",
         pe,
         "C:\\proj\\tools\\claude.cmd"},
        {"quoted and empty PATH entries",
         "claude",
         {"C:\\Program Files\\x\\claude.exe"},
         {},
         ";\"C:\\Program Files\\x\";",
         pe,
         "C:\\Program Files\\x\\claude.exe"},
        {"empty PATHEXT uses the default list", "tool", {"C:\\a\\tool.com"}, {}, "C:\\a", "", "C:\\a\\tool.COM"},
        {"nothing anywhere", "claude", {}, {}, "C:\\a;C:\\b", pe, std::nullopt},
    };
    for (const Case& c : cases) {
        // The third field is the current folder. The relative case "tools\claude" resolves against
        // "C:\proj", not against PATH.
        const windows::SearchEnv env{c.path, c.pathext, "C:\\proj"};
        EXPECT_EQ(windows::locate(c.name, env, probe_of(c.files, c.binaries)), c.found) << c.what;
    }
}

// Files ending in .cmd or .bat, in any case, run through cmd.exe with /d /s /c and the script
// path. Other files run directly with their arguments unchanged.
TEST(WindowsLocator, LaunchFormAndCommandLine) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* path;
        Args args;
        const char* program;
        Args full;
        // An empty optional means command_line refuses the form. The cases show this for an
        // argument holding "%PATH%" or a CR/LF pair.
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"C:\\npm\\claude.cmd",
         {"--version"},
         "cmd.exe",
         {"/d", "/s", "/c", "C:\\npm\\claude.cmd", "--version"},
         "cmd.exe /d /s /c \"\"C:\\npm\\claude.cmd\" \"--version\"\""},
        {"C:\\npm\\CLAUDE.CMD",
         {},
         "cmd.exe",
         {"/d", "/s", "/c", "C:\\npm\\CLAUDE.CMD"},
         "cmd.exe /d /s /c \"\"C:\\npm\\CLAUDE.CMD\"\""},
        {"C:\\x\\run.Bat",
         {"a b"},
         "cmd.exe",
         {"/d", "/s", "/c", "C:\\x\\run.Bat", "a b"},
         "cmd.exe /d /s /c \"\"C:\\x\\run.Bat\" \"a b\"\""},
        // cmd metacharacters stay inside a quoted run; a quote is doubled, never escaped by '\'.
        {"C:\\x\\t.cmd",
         {"a&calc", "\"&calc", "x\\"},
         "cmd.exe",
         {"/d", "/s", "/c", "C:\\x\\t.cmd", "a&calc", "\"&calc", "x\\"},
         "cmd.exe /d /s /c \"\"C:\\x\\t.cmd\" \"a&calc\" \"\"\"&calc\" \"x\\\\\"\""},
        {"C:\\x\\t.cmd", {"%PATH%"}, "cmd.exe", {"/d", "/s", "/c", "C:\\x\\t.cmd", "%PATH%"}, std::nullopt},
        {"C:\\x\\t.cmd", {"a\r\nb"}, "cmd.exe", {"/d", "/s", "/c", "C:\\x\\t.cmd", "a\r\nb"}, std::nullopt},
        // Other files run directly with the C runtime's quoting.
        {"C:\\Program Files\\codex.exe",
         {"", "say \"hi\"", "dir\\", "a\\\\\"b"},
         "C:\\Program Files\\codex.exe",
         {"", "say \"hi\"", "dir\\", "a\\\\\"b"},
         "\"C:\\Program Files\\codex.exe\" \"\" \"say \\\"hi\\\"\" dir\\ \"a\\\\\\\\\\\"b\""},
        {"C:\\a\\gemini", {"%PATH%"}, "C:\\a\\gemini", {"%PATH%"}, "C:\\a\\gemini %PATH%"},
    };
    for (const Case& c : cases) {
        const LaunchForm form = windows::launch_form(c.path, c.args);
        EXPECT_EQ(form.program, c.program) << c.path;
        EXPECT_EQ(form.args, c.full) << c.path;
        // Traced through the runtime quoting: the argument a, two backslashes, a quote and b
        // becomes, inside quotes, a, four backslashes, an escaping backslash, the quote and b. A
        // trailing backslash stays bare when the argument needs no quotes, as in dir\.
        EXPECT_EQ(windows::command_line(form), c.line) << c.path;
    }
}

TEST(PosixLocator, FirstExecutableFileInPathOrder) {
    // Folder a holds a non-executable "tool", a directory and a symlink. Folder b holds the
    // runnable "tool".
    test::TempDir a, b;
    a.script("tool", "true");
    ::chmod((a.path() + "/tool").c_str(), 0644);  // not executable: skipped
    const std::string in_b = b.script("tool", "true");
    // Mode 0755 gives the directory execute bits, so it must be skipped for not being a file
    // rather than for lacking permission.
    std::filesystem::create_directory(a.path() + "/dir");
    ::chmod((a.path() + "/dir").c_str(), 0755);
    // The expected result for "linked" is the link's own path in a, not its target in b.
    std::filesystem::create_symlink(in_b, a.path() + "/linked");

    const std::string path_env = a.path() + ":" + b.path();
    EXPECT_EQ(locate_in("tool", path_env), in_b);
    EXPECT_EQ(locate_in("dir", path_env), std::nullopt);
    EXPECT_EQ(locate_in("linked", path_env), a.path() + "/linked");
    EXPECT_EQ(locate_in("missing", path_env), std::nullopt);
    EXPECT_EQ(locate_in("", path_env), std::nullopt);
    // More than one component: against the current folder, not PATH.
    EXPECT_EQ(locate_in(b.path() + "/tool", ""), in_b);
    // The working folder is set back afterwards. The EXPECT calls never abort, so the restore on
    // the last line always runs.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(b.path());
    EXPECT_EQ(locate_in("./tool", a.path()), in_b);
    std::filesystem::current_path(cwd);

    // On POSIX the launch form is the file itself with the arguments passed through.
    const LaunchForm form = launch_form(in_b, {"--version"});
    EXPECT_EQ(form.program, in_b);
    EXPECT_EQ(form.args, std::vector<std::string>{"--version"});
}

}  // namespace
}  // namespace vexlor
