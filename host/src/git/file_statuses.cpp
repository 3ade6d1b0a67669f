/*
 * Answers the changed and untracked files of the repository holding a folder, with full paths. Any
 * git failure, including a folder outside every repository, gives an empty list instead of an
 * error.
 */
#include "git/file_statuses.hpp"

#include "bridge/command_table.hpp"
#include "git/git_runner.hpp"
#include "git/status_entries.hpp"
#include "platform/paths.hpp"

namespace vexlor {

Json file_statuses(const std::string& path) {
    Json entries = Json::array();
    GitRun root = run_git(path, {"rev-parse", "--show-toplevel"});
    if (!root.ok) return entries;
    GitRun status = run_git_raw(root.text, status_args());
    if (!status.ok) return entries;
    for (StatusEntry& s : parse_status(status.text)) {
        Json entry = Json::object();
        // Status paths are relative to the repository's top level, so each is joined to root.text.
        entry["path"] = join_path(root.text, s.path);
        entry["status"] = std::move(s.status);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void register_file_status_commands(CommandTable& table) {
    table.add_async("git_file_statuses", [](const Args& args) { return file_statuses(args.text("path")); });
}

}  // namespace vexlor
