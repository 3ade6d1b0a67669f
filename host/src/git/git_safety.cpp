#include "git/git_safety.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/state_store.hpp"
#include "git/git_runner.hpp"
#include "git/git_work.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

namespace fs = std::filesystem;

// The keys whose values git starts as programs. Section and key names come back lower-cased.
constexpr const char* program_keys =
    "^(core\\.(fsmonitor|hookspath|sshcommand|askpass|editor|pager|alternaterefscommand)"
    "|(filter|diff|merge)\\..+\\.(clean|smudge|process|textconv|command|driver)"
    "|diff\\.external|credential\\.(.+\\.)?helper|gpg\\.(.+\\.)?program|sequence\\.editor|pager\\..+"
    "|uploadpack\\.packobjectshook|remote\\..+\\.(uploadpack|receivepack|vcs))$";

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
StateFile* book = nullptr;
StateFile* settings_file = nullptr;
constexpr const char* book_key = "git_trust";

}  // namespace

RepoPrograms repo_programs(std::string_view folder) {
    RepoPrograms repo;
    GitRun common = plain_run(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    if (!common.ok) return repo;
    std::string key(common.text);
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::path(key), ec);
    repo.key = ec ? key : canonical.string();

    std::optional<std::string> own_hooks_path;
    bool user_hooks_path = false;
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
        if (!own) continue;
        if (name == "core.fsmonitor" && boolean_word(value)) continue;
        if (value.empty()) continue;
        const std::string section = name.substr(0, name.find('.'));
        if (section == "filter") add_once(repo.filters, middle_name(name));
        if (section == "merge" && name.size() > 7 && name.compare(name.size() - 7, 7, ".driver") == 0)
            add_once(repo.merge_drivers, middle_name(name));
        repo.programs.push_back(name + ": " + value);
    }

    std::string hooks_folder;
    if (own_hooks_path) {
        hooks_folder = *own_hooks_path;
        if (!hooks_folder.empty() && !fs::path(hooks_folder).is_absolute()) {
            GitRun top = plain_run(folder, {"rev-parse", "--show-toplevel"});
            std::string root = top.ok ? top.text : std::string(folder);
            while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) root.pop_back();
            hooks_folder = join_path(root, hooks_folder);
        }
    } else if (!user_hooks_path) {
        hooks_folder = join_path(repo.key, "hooks");
    }
    if (!hooks_folder.empty())
        for (const auto& hook : hook_files(hooks_folder)) repo.programs.push_back(hook + " hook");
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
    return options;
}

std::string trust_question(const std::vector<std::string>& programs) {
    return "This repository runs programs when git works in it: " + name_list(programs) + ". Run them?";
}

void use_host_files(StateFile* settings, StateFile* state) {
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

std::optional<bool> trust_answer(const std::string& key) {
    std::lock_guard lock(book_mutex);
    if (!book || key.empty()) return std::nullopt;
    const Json answers = book->get(book_key);
    if (!answers.is_object()) return std::nullopt;
    const auto it = answers.find(key);
    if (it == answers.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

void record_trust(const std::string& key, bool trusted) {
    std::lock_guard lock(book_mutex);
    if (!book) throw std::runtime_error("answers about repositories cannot be kept");
    Json answers = book->get(book_key);
    if (!answers.is_object()) answers = Json::object();
    answers[key] = trusted;
    book->set(book_key, std::move(answers));
}

}  // namespace vexlor
