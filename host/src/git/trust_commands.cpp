/*
 * Registers two worker commands that report and record the user's answer about the programs a
 * repository would start. Both answer with the record built by trust_record, so after
 * git_trust_set the page sees the state as read back, not the flag it sent.
 */
#include "git/trust_commands.hpp"

#include "bridge/command_table.hpp"
#include "git/git_safety.hpp"

namespace vexlor {

namespace {

Json trust_record(const std::string& path) {
    const RepoPrograms repo = repo_programs(path);
    Json record = Json::object();
    record["programs"] = repo.programs;
    // Nothing to ask about: a folder that is not a repository yet, or one that names no programs.
    record["question"] = repo.programs.empty() ? Json(nullptr) : Json(trust_question(repo.programs));
    // trusted is null when there are no programs or trust_answer returns no answer.
    const auto answer = repo.programs.empty() ? std::nullopt : trust_answer(repo);
    record["trusted"] = answer ? Json(*answer) : Json(nullptr);
    return record;
}

}  // namespace

void register_git_trust_commands(CommandTable& table) {
    table.add_async("git_trust_check", [](const Args& args) { return trust_record(args.text("path")); });
    table.add_async("git_trust_set", [](const Args& args) {
        const std::string path = args.text("path");
        const bool trusted = args.flag("trusted");
        const RepoPrograms repo = repo_programs(path);
        // An empty key means the folder is not a repository; checked before anything is recorded.
        if (repo.key.empty()) throw CommandError("not a git repository: " + path);
        record_trust(repo, trusted);
        return trust_record(path);
    });
}

}  // namespace vexlor
