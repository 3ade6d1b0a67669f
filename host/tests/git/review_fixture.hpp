#pragma once

#include <map>

#include "support/temp_repo.hpp"

namespace vexlor::test {

// A project on "main" with one agent worktree made by the host itself; commands are called as the
// page calls them, waiting for the ones that run on the worker pool.
class AgentRepoTest : public HostCommandTest {
protected:
    void SetUp() override {
        HostCommandTest::SetUp();
        init_repo_with_identity(repo);
        write_file(repo + "/main.lua", "local a = 1\nlocal b = 2\nreturn a + b\n");
        write_file(repo + "/README.md", "# Game\n");
        commit_all(repo, "first");
        const Json wt = ok("worktree_create", {{"repo", repo}, {"name", "claude"}});
        agent = wt["path"];
        branch = wt["branch"];
        created_at = wt["base"];
    }

    Outcome call(const std::string& name, const Json& args) override {
        return call_command(core.commands(), loop, name, args, std::chrono::seconds(60));
    }

    // Everything a merge could change in a checkout: HEAD, the index, the status and every file.
    struct Snapshot {
        std::string head, index, status;
        std::map<std::string, std::string> files;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot(const std::string& folder) {
        Snapshot s{git(folder, {"rev-parse", "HEAD"}),
                   git(folder, {"ls-files", "--stage"}),
                   git(folder, {"status", "--porcelain"}),
                   {}};
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename();
            if (name == ".git" || name == ".vexlor") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) s.files[fs::relative(it->path(), folder)] = read_file(it->path());
        }
        return s;
    }

    const std::string repo = dir / "game";
    std::string agent, branch, created_at;
};

}  // namespace vexlor::test
