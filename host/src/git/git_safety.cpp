#include "git/git_safety.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "base/kept_values.hpp"
#include "bridge/command_table.hpp"
#include "git/git_runner.hpp"
#include "git/git_work.hpp"
#include "git/worktree_setup.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

namespace fs = std::filesystem;

// The keys whose values git starts as programs. Section and key names come back lower-cased.
constexpr const char* program_keys =
    "^(core\\.(fsmonitor|hookspath|sshcommand|askpass|editor|pager|alternaterefscommand)"
    "|(filter|diff|merge)\\..+\\.(clean|smudge|process|textconv|command|driver)"
    "|diff\\.external|credential\\.(.+\\.)?helper|gpg\\.(.+\\.)?program|gpg\\.ssh\\.defaultkeycommand"
    "|sequence\\.editor|pager\\..+"
    "|uploadpack\\.packobjectshook|remote\\..+\\.(uploadpack|receivepack|vcs))$";

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a safe run sets a repository's program key to when the user has no setting of their own:
// git's own default where one exists, else nothing, which makes the act that needs it fail
// rather than run anything. The host's own diffs ask for no textconv and no external diff.
std::string neutral_value(const std::string& key) {
    if (key == "core.sshcommand") return "ssh";
    if (key == "core.editor" || key == "sequence.editor") return ":";
    if (key == "core.pager" || key.rfind("pager.", 0) == 0) return "cat";
    if (key == "gpg.program" || key == "gpg.openpgp.program") return "gpg";
    if (key == "gpg.x509.program") return "gpgsm";
    if (key == "gpg.ssh.program") return "ssh-keygen";
    if (ends_with(key, ".uploadpack")) return "git-upload-pack";
    if (ends_with(key, ".receivepack")) return "git-receive-pack";
    return {};
}

bool boolean_word(const std::string& value) {
    for (const char* word : {"", "true", "false", "yes", "no", "on", "off", "1", "0"})
        if (value == word) return true;
    return false;
}

GitRun plain_run(std::string_view folder, std::vector<std::string> args) {
    GitOptions options;
    options.plain = true;
    options.raw = true;
    return run_git(folder, args, options);
}

// The part between the first and the last dot: a driver's name, which may hold dots itself.
std::string middle_name(const std::string& key) {
    const auto first = key.find('.');
    const auto last = key.rfind('.');
    return last > first ? key.substr(first + 1, last - first - 1) : std::string();
}

void add_once(std::vector<std::string>& list, const std::string& item) {
    for (const auto& present : list)
        if (present == item) return;
    list.push_back(item);
}

std::vector<std::string> hook_files(const std::string& folder) {
    std::vector<std::string> hooks;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".sample") == 0) continue;
        if (!it->is_regular_file(ec)) continue;
#ifndef _WIN32
        // git skips a hook it cannot execute.
        const auto perms = it->status(ec).permissions();
        if ((perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) == fs::perms::none)
            continue;
#endif
        hooks.push_back(name);
    }
    std::sort(hooks.begin(), hooks.end());
    return hooks;
}

// Made again when missing: git finds no hooks in a folder that is not there either.
std::string empty_hooks_folder() {
    const std::string path = join_path(state_folder(), "no-hooks");
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

std::mutex book_mutex;
KeptValues* book = nullptr;
KeptValues* settings_file = nullptr;
constexpr const char* book_key = "git_trust";

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

RepoPrograms repo_programs(std::string_view folder) {
    RepoPrograms repo;
    // One call for both where there is a work tree; a bare repository has only the first.
    GitRun common = plain_run(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir", "--show-toplevel"});
    if (!common.ok) common = plain_run(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    if (!common.ok) return repo;
    const auto lines = split_lines(common.text);
    std::string key = lines.empty() ? std::string() : lines[0];
    const std::string top = lines.size() > 1 ? lines[1] : std::string();
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::path(key), ec);
    repo.key = ec ? key : canonical.string();

    std::optional<std::string> own_hooks_path;
    bool user_hooks_path = false;
    // The user's own settings of the same keys (global, system, command line), and which keys
    // of the repository's need putting back.
    std::map<std::string, std::string> user_values;
    std::vector<std::pair<std::string, std::string>> user_helpers;
    std::vector<std::string> own_keys, cleared_helpers;
    // Exit 1 only says nothing matched.
    GitRun config = plain_run(folder, {"config", "-z", "--show-scope", "--includes", "--get-regexp", program_keys});
    const auto fields = nul_fields(config.ok ? config.text : std::string());
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        const std::string& scope = fields[i];
        const std::string& entry = fields[i + 1];
        const auto newline = entry.find('\n');
        const std::string name = entry.substr(0, newline);
        const std::string value = newline == std::string::npos ? std::string() : entry.substr(newline + 1);
        const bool own = scope == "local" || scope == "worktree";
        if (name == "core.hookspath") {
            if (own)
                own_hooks_path = value;
            else
                user_hooks_path = true;
            continue;
        }
        const bool helper = name.rfind("credential.", 0) == 0 && ends_with(name, ".helper");
        if (!own) {
            if (helper)
                user_helpers.emplace_back(name, value);
            else
                user_values[name] = value;
            continue;
        }
        if (name == "core.fsmonitor" && boolean_word(value)) continue;
        if (value.empty()) continue;
        const std::string section = name.substr(0, name.find('.'));
        if (section == "filter")
            add_once(repo.filters, middle_name(name));
        else if (section == "merge" && ends_with(name, ".driver"))
            add_once(repo.merge_drivers, middle_name(name));
        else if (helper)
            add_once(cleared_helpers, name);
        else if (name != "core.fsmonitor")
            add_once(own_keys, name);
        repo.programs.push_back(name + ": " + value);
    }
    for (const std::string& key : own_keys) {
        const auto user = user_values.find(key);
        repo.overrides.emplace_back(key, user != user_values.end() ? user->second : neutral_value(key));
    }
    for (const std::string& key : cleared_helpers) {
        repo.overrides.emplace_back(key, "");
        for (const auto& [name, value] : user_helpers)
            if (name == key) repo.user_helpers.emplace_back(name, value);
    }

    std::string hooks_folder;
    if (own_hooks_path) {
        hooks_folder = *own_hooks_path;
        if (!hooks_folder.empty() && !fs::path(hooks_folder).is_absolute()) {
            hooks_folder = join_path(top.empty() ? std::string(folder) : top, hooks_folder);
        }
    } else if (!user_hooks_path) {
        hooks_folder = join_path(repo.key, "hooks");
    }
    if (!hooks_folder.empty())
        for (const auto& hook : hook_files(hooks_folder)) repo.programs.push_back(hook + " hook");

    // The project file's commands; a file that cannot be read runs nothing, and says so where used.
    if (!top.empty()) {
        try {
            const ProjectFile file = read_project_file(top);
            for (const auto& [what, commands] :
                 {std::pair{"setup", &file.setup}, {"teardown", &file.teardown}, {"checks", &file.checks}})
                for (const std::string& command : *commands)
                    repo.project_commands.push_back(std::string(what) + ": " + command);
        } catch (const CommandError&) {
        }
    }
    repo.programs.insert(repo.programs.end(), repo.project_commands.begin(), repo.project_commands.end());
    return repo;
}

std::vector<std::string> safe_run_options(const RepoPrograms& repo) {
    std::vector<std::string> options = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=" + empty_hooks_folder()};
    for (const auto& name : repo.filters) {
        // Blank commands are skipped by git, even for a driver marked required.
        for (const char* part : {".clean=", ".smudge=", ".process="}) {
            options.emplace_back("-c");
            options.push_back("filter." + name + part);
        }
        options.emplace_back("-c");
        options.push_back("filter." + name + ".required=false");
    }
    for (const auto& name : repo.merge_drivers) {
        // "false" leaves the file in conflict, which is what a driver that did not run means.
        options.emplace_back("-c");
        options.push_back("merge." + name + ".driver=false");
    }
    // An empty credential helper clears the list so far, the repository's with it; the user's
    // own helpers then come again, in their order.
    for (const auto& [key, value] : repo.overrides) {
        options.emplace_back("-c");
        options.push_back(key + "=" + value);
    }
    for (const auto& [key, value] : repo.user_helpers) {
        options.emplace_back("-c");
        options.push_back(key + "=" + value);
    }
    return options;
}

std::string trust_question(const std::vector<std::string>& programs) {
    return "This repository runs programs when git works in it: " + name_list(programs) + ". Run them?";
}

void use_host_files(KeptValues* settings, KeptValues* state) {
    std::lock_guard lock(book_mutex);
    settings_file = settings;
    book = state;
}

std::chrono::milliseconds default_git_time_limit() {
    constexpr std::chrono::milliseconds fallback{60'000};
    std::lock_guard lock(book_mutex);
    if (!settings_file) return fallback;
    const Json seconds = settings_file->get("git_timeout_seconds");
    if (!seconds.is_number() || !(seconds.get<double>() > 0) || seconds.get<double>() > 86'400) return fallback;
    return std::chrono::milliseconds(static_cast<long long>(seconds.get<double>() * 1000));
}

// Each answer is kept with the project commands it was given for: {"trusted", "project_commands"}.
// An answer of an earlier version is a bare boolean, given when project commands were not asked
// about; it stands for a repository that has none.
std::optional<bool> trust_answer(const RepoPrograms& repo) {
    std::lock_guard lock(book_mutex);
    if (!book || repo.key.empty()) return std::nullopt;
    const Json answer = book->get(book_key, repo.key);
    if (answer.is_boolean())
        return repo.project_commands.empty() ? std::optional<bool>(answer.get<bool>()) : std::nullopt;
    if (!answer.is_object() || !answer.value("trusted", Json()).is_boolean()) return std::nullopt;
    if (answer.value("project_commands", Json::array()) != Json(repo.project_commands)) return std::nullopt;
    return answer["trusted"].get<bool>();
}

void record_trust(const RepoPrograms& repo, bool trusted) {
    std::lock_guard lock(book_mutex);
    if (!book) throw std::runtime_error("answers about repositories cannot be kept");
    book->update(book_key, repo.key, [&](Json& answer) {
        answer = {{"trusted", trusted}, {"project_commands", repo.project_commands}};
    });
}

std::optional<std::string> project_commands_refusal(std::string_view folder, std::string_view what) {
    const RepoPrograms repo = repo_programs(folder);
    if (repo.project_commands.empty()) return std::nullopt;
    const std::optional<bool> trusted = trust_answer(repo);
    if (trusted == true) return std::nullopt;
    const std::string act(what);
    if (!trusted)
        return std::string(trust_needed_error) + " (its " + act + " is one): " + trust_question(repo.programs);
    return "the project's " + act + " commands were not run: you chose not to run this repository's programs";
}

}  // namespace vexlor
