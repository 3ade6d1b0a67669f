/*
 * Checks provider detection on Windows. Tools found on PATH as .cmd scripts are reported with
 * their path and with a version read by running them through the command interpreter. Absent tools
 * get a null path and a null version.
 */
#include "windows_support.hpp"

namespace vexlor::test {
namespace {

// The version probe of tools installed the way npm installs them: a .cmd file.
TEST_F(HostCommandTest, DetectionFindsCmdToolsAndProbesThemThroughCmd) {
    // The second folder, whose name has a space, must win with its .cmd scripts over the .exe
    // earlier on PATH. One script echoes its first argument, which shows the probe passes
    // --version. The other pads its line, adds a second line and exits with 3, yet its trimmed
    // first line is still taken as the version.
    const std::string first = dir / "first", second = dir / "npm global";
    write_file(first + "\\codex.exe", "not a program");
    write_file(second + "\\codex.cmd", "@echo off\r\necho codex-cli 0.40.0 %~1\r\n");
    write_file(second + "\\claude.CMD", "@echo off\r\necho  2.1.0 (Claude Code) \r\necho second line\r\nexit /b 3\r\n");
    ScopedEnvironment path("PATH", first + ";" + second);

    const Json records = ok("detect_clis", nullptr);
    ASSERT_EQ(records.size(), 6u) << records.dump();
    // The path is reported with a lower-case .cmd although the file was written as .CMD.
    EXPECT_EQ(records[0].dump(), Json({{"provider", "claude"},
                                       {"command", "claude"},
                                       {"installed", true},
                                       {"path", second + "\\claude.cmd"},
                                       {"version", "2.1.0 (Claude Code)"},
                                       {"prompt", {"--", "{prompt}"}}})
                                     .dump());
    EXPECT_EQ(records[1]["path"], second + "\\codex.cmd");
    EXPECT_EQ(records[1]["version"], "codex-cli 0.40.0 --version");
    EXPECT_EQ(records[2].dump(), Json({{"provider", "gemini"},
                                       {"command", "gemini"},
                                       {"installed", false},
                                       {"path", nullptr},
                                       {"version", nullptr},
                                       {"prompt", {"-i={prompt}"}}})
                                     .dump());
}

}  // namespace
}  // namespace vexlor::test
