/*
 * Tests run_process on Windows with a helper program whose first argument picks what it does: echo
 * arguments, exit with a code, flood both outputs, print its folder, start a long-lived child or
 * sleep. Together the tests check argument quoting, exit codes, output capture, the working
 * folder, start failures, time limits and scripts run through cmd.exe.
 */
#include <chrono>
#include <fstream>

#include "platform/process.hpp"
#include "windows_support.hpp"

namespace vexlor::test {
namespace {

// Runs the helper with the given arguments and leaves every other request field at its default.
ProcessResult run_helper(std::vector<std::string> args) {
    ProcessRequest request;
    request.program = helper_path();
    request.args = std::move(args);
    return run_process(request);
}

TEST(Process, ArgumentsArriveOneByOne) {
    // Empty, space-only, quoted, backslash-ended, non-ASCII and shell-symbol arguments must each
    // arrive unchanged. The command line built from them therefore has to split back into exactly
    // these arguments.
    const std::vector<std::string> args = {
        "plain",
        "two words",
        "",
        "quote\"inside",
        "trailing\\",
        "back\\\\\"slash",
        "\xC3\xBCnic\xC3\xB6"
        "de \xE2\x9C\x93",
        "a&b|c<d>",
        "  ",
    };
    std::vector<std::string> request = {"args"};
    request.insert(request.end(), args.begin(), args.end());
    const ProcessResult r = run_helper(request);
    ASSERT_TRUE(r.started) << r.start_error;
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(Process, ExitCodesAreUnsigned32BitNumbers) {
    // The last two codes do not fit a signed 32-bit number. Casting the reported code back to 32
    // unsigned bits must give the same value, so no bits are lost.
    for (std::uint32_t code : {0u, 1u, 3221225786u, 4294967295u}) {
        const ProcessResult r = run_helper({"exit", std::to_string(code)});
        ASSERT_TRUE(r.exit_code) << code;
        EXPECT_EQ(static_cast<std::uint32_t>(*r.exit_code), code);
    }
}

TEST(Process, BothOutputsAreReadAtOnce) {
    // Far beyond a pipe's buffer on both outputs: a reader that drains one first would hang.
    const ProcessResult r = run_helper({"both", "1048576"});
    EXPECT_EQ(r.out.size(), 1048576u);
    EXPECT_EQ(r.err.size(), 1048576u);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(Process, WorkingFolderOutputsAndStartFailure) {
    TempDir dir;
    const std::string folder = dir / "\xC3\x96rtchen";
    std::filesystem::create_directories(wide_path(folder));
    ProcessRequest request;
    request.program = helper_path();
    request.args = {"cwd"};
    request.cwd = folder;
    // The helper prints its working folder, which must be the requested non-ASCII one.
    EXPECT_EQ(run_process(request).out, folder + "\n");

    request.args = {"both", "10"};
    // With capture_stderr off, standard output is still captured and err stays empty.
    request.capture_stderr = false;
    const ProcessResult quiet = run_process(request);
    EXPECT_EQ(quiet.out, std::string(10, 'x'));
    EXPECT_EQ(quiet.err, "");

    // The same request with a missing program fails to start and says why.
    request.program = dir / "missing.exe";
    const ProcessResult missing = run_process(request);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.start_error.empty());
}

TEST(Process, TimeLimitEndsTheProcessAndWhatItStarted) {
    // The grandchild holds the outputs open for 60 s; the run must not wait for it.
    TempDir dir;
    ProcessRequest request;
    request.program = helper_path();
    request.args = {"tree", "60000", dir / "child.txt"};
    request.time_limit = std::chrono::milliseconds(500);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = run_process(request);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.exit_code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The helper's child writes its process id to child.txt. That process must already be gone or
    // end within 30 s, which shows the limit ends the whole tree.
    std::string pid;
    std::ifstream(wide_path(dir / "child.txt")) >> pid;
    ASSERT_FALSE(pid.empty()) << "the program never started its child";
    // Already gone when it cannot be opened.
    win32::UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid))));
    if (child) {
        EXPECT_EQ(::WaitForSingleObject(child.get(), 30000), WAIT_OBJECT_0) << "the program's child outlived the limit";
    }

    // The reused request with a short sleep ends normally inside a 20 s limit.
    request.args = {"sleep", "10"};
    request.time_limit = std::chrono::seconds(20);
    const ProcessResult quick = run_process(request);
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.out, "woke\n");
}

// The script path contains a space and must still reach cmd.exe as one piece. %~1 echoes
// --version, and the first line keeps the script's carriage return.
TEST(Process, CmdFileRunsThroughCmdWithSpacesInItsPath) {
    TempDir dir;
    const std::string tool = dir / "npm tools\\claude.cmd";
    write_file(tool, "@echo 2.1.0 (Claude Code) %~1\r\n@echo second line\r\n");
    ProcessRequest request;
    request.program = "cmd.exe";
    request.args = {"/d", "/s", "/c", tool, "--version"};
    const ProcessResult r = run_process(request);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "2.1.0 (Claude Code) --version\r") << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace vexlor::test
