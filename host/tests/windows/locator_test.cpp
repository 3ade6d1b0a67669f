/*
 * Tests how locate_in and locate choose the file a bare command name starts on Windows. The cases
 * cover .cmd scripts against .exe files, the PATHEXT list and its order, files without an
 * extension, names that contain a folder, and a PATH read from the environment with non-ASCII
 * characters.
 */
#include "platform/locator.hpp"
#include "windows_support.hpp"

namespace vexlor::test {
namespace {

// ASCII lower-casing for comparing paths; the cast to unsigned char keeps tolower from receiving
// negative values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A .cmd anywhere on the path wins over an .exe in an earlier folder. With no .cmd the .exe is
// found, and a missing or empty name finds nothing.
TEST(Locator, CmdAnywhereOnPathBeatsExeInAnEarlierFolder) {
    TempDir dir;
    const std::string first = dir / "first", second = dir / "second";
    write_file(first + "\\codex.exe", "");
    write_file(second + "\\codex.cmd", "@echo codex\r\n");
    write_file(first + "\\claude.exe", "");
    const std::string path = first + ";" + second;

    EXPECT_EQ(locate_in("codex", path), second + "\\codex.cmd");
    EXPECT_EQ(locate_in("claude", path), first + "\\claude.exe");
    EXPECT_EQ(locate_in("gemini", path), std::nullopt);
    EXPECT_EQ(locate_in("", path), std::nullopt);
}

// PATHEXT order decides between several matches: with .BAT listed first, tool.bat wins over
// tool.com. Extensions match regardless of case, a name with an extension of its own is taken as
// it stands, and a folder named like a script is no candidate.
TEST(Locator, PathextDecidesTheCandidates) {
    TempDir dir;
    const std::string bin = dir / "bin";
    write_file(bin + "\\tool.com", "");
    write_file(bin + "\\tool.bat", "");
    write_file(bin + "\\Shout.CMD", "");
    write_file(bin + "\\plain", "not a program");
    write_file(bin + "\\notes.lua", "");
    std::filesystem::create_directories(wide_path(bin + "\\folder.cmd"));

    struct Case {
        const char* name;
        const char* pathext;
        std::optional<std::string> found;  // file name in bin, compared without regard to case
    };
    const Case cases[] = {
        {"tool", ".COM;.EXE;.BAT;.CMD", "tool.com"},
        {"tool", ".BAT;.COM", "tool.bat"},
        {"tool", "", "tool.com"},  // no PATHEXT: the system's default list
        {"shout", ".COM;.EXE;.BAT;.CMD", "shout.cmd"},
        {"plain", ".COM;.EXE;.BAT;.CMD", std::nullopt},     // no extension and no program
        {"notes.lua", ".COM;.EXE;.BAT;.CMD", "notes.lua"},  // an extension of its own
        {"folder", ".COM;.EXE;.BAT;.CMD", std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnvironment pathext("PATHEXT", c.pathext);
        const auto found = locate_in(c.name, bin);
        if (!c.found) {
            EXPECT_EQ(found, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(found) << c.name << " with " << c.pathext;
        EXPECT_EQ(lower(*found), lower(bin + "\\" + *c.found)) << c.name << " with " << c.pathext;
    }
}

TEST(Locator, ProgramsWithoutExtensionAndNamesWithFolders) {
    TempDir dir;
    const std::string bin = dir / "bin";
    std::filesystem::create_directories(wide_path(bin));
    std::filesystem::copy_file(wide_path(helper_path()), wide_path(bin + "\\helper"));
    // A program without an extension is never a candidate, as in the command prompt.
    EXPECT_EQ(locate_in("helper", bin), std::nullopt);

    // A name with a folder in it is taken against the current folder, not PATH.
    write_file(dir / "sub\\tool.cmd", "");
    // The current folder is changed for this check and restored at the end.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(win32::widen(dir.str()).c_str()));
    EXPECT_EQ(locate_in("sub\\tool", bin), dir / "sub\\tool.cmd");
    EXPECT_EQ(locate_in("tool", bin), std::nullopt);
    ::SetCurrentDirectoryW(previous);
}

TEST(Locator, ReadsPathFromTheEnvironmentAsUnicode) {
    TempDir dir;
    const std::string bin = dir / "Werkzeugkiste \xC3\xBC\xE2\x9C\x93";
    write_file(bin + "\\gemini.cmd", "");
    ScopedEnvironment path("PATH", bin);
    // locate takes PATH from the environment; finding the script shows the folder's non-ASCII name
    // came through intact.
    EXPECT_EQ(locate("gemini"), bin + "\\gemini.cmd");
}

}  // namespace
}  // namespace vexlor::test
