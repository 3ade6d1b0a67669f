#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/locator.hpp"
#include "bridge/command_table.hpp"
#include "app/host_core.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_loop.hpp"

namespace vexlor::test {

namespace fs = std::filesystem;

// Runs the real git in a folder for a test's set-up; fails the test when git does.
inline std::string git(const std::string& folder, std::vector<std::string> args) {
    ProcessRequest request;
    request.program = locate("git").value_or("git");
    request.args = {"-C", folder};
    request.args.insert(request.args.end(), args.begin(), args.end());
    ProcessResult r = run_process(request);
    EXPECT_EQ(r.exit_code, 0) << "git " << args[0] << ": " << r.err;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

inline std::string init_repo_with_identity(const std::string& folder) {
    fs::create_directories(folder);
    git(folder, {"init", "-q", "-b", "main"});
    git(folder, {"config", "user.name", "Test Agent"});
    git(folder, {"config", "user.email", "agent@example.com"});
    return folder;
}

inline void commit_all(const std::string& folder, const std::string& message) {
    git(folder, {"add", "-A"});
    git(folder, {"commit", "-q", "--allow-empty", "-m", message});
}

// Each test gets a private home and git configuration, and calls the commands through the real
// command table.
class HostCommandTest : public ::testing::Test, public CommandCalls {
protected:
    void SetUp() override {
        ::setenv("HOME", home.str().c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (home / ".gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_AUTHOR_NAME",
                                 "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"})
            ::unsetenv(name);
        write_file(home / ".gitconfig", "");
    }

    // Git and file work answers from the worker pool, so the loop runs until the answer is in.
    Outcome call(const std::string& name, const Json& args) override {
        return call_command(core.commands(), loop, name, args, std::chrono::seconds(60));
    }

    TempDir home;
    TempDir dir;
    TestLoop loop;
    RecordingSink sink{loop};
    HostCore core{loop, sink};
};

}  // namespace vexlor::test
