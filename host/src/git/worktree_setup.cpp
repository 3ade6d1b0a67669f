/*
 * Prepares an agent's worktree from the project file: validating the file, copying files that
 * match its copy patterns from the main checkout, reserving a block of local TCP ports, building
 * the agent's environment and running teardown commands. worktree_prepare ties these together in
 * that order and holds setup back behind the trust check. Port reservations live in one
 * process-wide book keyed by root, then agent, under one mutex, and last until release_ports or a
 * re-reserve with another count. Patterns are "/"-separated parts where "*" and "?" match within a
 * part and "**" spans any number of parts.
 */
#include "git/git_safety.hpp"
#include "platform/beneath.hpp"
#include "git/worktree_setup.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/json.hpp"
#include "bridge/command_table.hpp"
#include "git/git_runner.hpp"
#include "git/start_points.hpp"
#include "platform/files.hpp"
#include "base/user_shell.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace vexlor {

namespace fs = std::filesystem;

namespace {

// Every project-file error is prefixed with the file's name.
[[noreturn]] void bad_file(const std::string& why) { throw CommandError(std::string(project_file_name) + ": " + why); }

// Rejects a value that is not a list, and any item that is not text or holds only spaces and tabs:
// ["", "npm i"] fails on "".
std::vector<std::string> command_list(const Json& value, const char* key) {
    if (!value.is_array()) bad_file(std::string("\"") + key + "\" must be a list of texts");
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string() || item.get_ref<const std::string&>().find_first_not_of(" \t") == std::string::npos)
            bad_file(std::string("\"") + key + "\" has " + describe_json(item) + " where a non-empty text belongs");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// "a/b" gives ["a", "b"], "" gives [""] and "a/" gives ["a", ""]; the empty parts are what
// check_copy_pattern refuses.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> parts;
    while (true) {
        const auto slash = path.find('/');
        parts.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// A copy pattern may only name files inside the checkout.
void check_copy_pattern(const std::string& pattern) {
    const auto complain = [&](const char* why) { bad_file("copy pattern \"" + pattern + "\" " + why); };
    if (pattern.empty()) complain("is empty");
    // A leading "/", a backslash or a colon would name a place outside the checkout or use another
    // path form.
    if (pattern.front() == '/' || pattern.find('\\') != std::string::npos || pattern.find(':') != std::string::npos)
        complain("must be a relative path with \"/\" between folders");
    // A ".." part could climb out of the checkout, so each part is checked after splitting.
    for (const std::string& part : split_path(pattern))
        if (part.empty() || part == "." || part == "..") complain("may not have empty, \".\" or \"..\" parts");
}

// "?" matches one character and "*" any run; on a mismatch after a star, the star takes one more
// character and matching resumes. "*.ts" against "a.ts": "." fails against "a", the star takes
// "a", then ".ts" matches.
bool segment_match(std::string_view pattern, std::string_view name) {
    // Iterative "*" matching with one backtrack point: linear, whatever the pattern.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars may match nothing, so "a*" matches "a".
    return p == pattern.size();
}

bool parts_match(const std::vector<std::string>& pattern, std::size_t pi, const std::vector<std::string>& path,
                 std::size_t qi) {
    if (pi == pattern.size()) return qi == path.size();
    if (pattern[pi] == "**") {
        for (std::size_t k = qi; k <= path.size(); ++k)
            if (parts_match(pattern, pi + 1, path, k)) return true;
        return false;
    }
    if (qi == path.size()) return false;
    return segment_match(pattern[pi], path[qi]) && parts_match(pattern, pi + 1, path, qi + 1);
}

// Whether some file under this folder could still match, so folders like node_modules are only
// walked when a pattern reaches into them.
bool folder_may_match(const std::vector<std::string>& pattern, const std::vector<std::string>& folder) {
    // For pattern ["config", "*.json"], folder ["config"] may match (1 part of 2 used) and ["src"]
    // may not; a "**" reached before the folder ends lets anything below match.
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (i >= pattern.size()) return false;
        if (pattern[i] == "**") return true;
        if (!segment_match(pattern[i], folder[i])) return false;
    }
    // A folder with as many parts as the pattern can only hold deeper paths, which cannot match.
    return folder.size() < pattern.size();
}

// projects: root, then agent, then that agent's block; every access holds mutex.
struct PortBook {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, PortBlock>> projects;  // root -> agent -> block
};

PortBook& port_book() {
    static PortBook book;
    return book;
}

// Where blocks are looked for: above the usual development-server ports, below the ephemeral range.
constexpr unsigned first_candidate_port = 20000;
constexpr unsigned last_candidate_port = 32000;

// Ranges are half-open: a block at 20000 of 4 and one starting at 20004 do not overlap.
bool overlaps(PortBlock a, unsigned first, unsigned count) {
    return first < a.first + a.count && a.first < first + count;
}

// A port counts as free only if it can be bound right now; nothing holds it afterwards.
bool block_free(unsigned first, unsigned count) {
    for (unsigned port = first; port < first + count; ++port)
        if (!port_free(static_cast<std::uint16_t>(port))) return false;
    return true;
}

}  // namespace

// Absent keys keep the ProjectFile defaults; an unknown key is an error, not ignored.
ProjectFile parse_project_file(std::string_view text) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        bad_file(std::string("not valid JSON (") + e.what() + ")");
    }
    if (!root.is_object())
        bad_file("must be a JSON object with \"setup\", \"copy\", \"teardown\", \"ports\" or \"checks\"");
    ProjectFile file;
    for (const auto& [key, value] : root.items()) {
        if (key == "setup")
            file.setup = command_list(value, "setup");
        else if (key == "teardown")
            file.teardown = command_list(value, "teardown");
        else if (key == "copy") {
            file.copy = command_list(value, "copy");
            for (const std::string& pattern : file.copy) check_copy_pattern(pattern);
        } else if (key == "ports") {
            // Checked as an integer in range before get<unsigned>, so a negative number cannot
            // wrap.
            if (!value.is_number_integer() || value.get<long long>() < 0 ||
                value.get<long long>() > static_cast<long long>(max_agent_ports))
                bad_file("\"ports\" must be a whole number from 0 to " + std::to_string(max_agent_ports) + ", not " +
                         describe_json(value));
            file.ports = value.get<unsigned>();
        } else if (key == "checks") {
            // Run after each turn by the agent checks, which read them on their own.
            file.checks = command_list(value, "checks");
        } else {
            bad_file("unknown key \"" + key + "\" (known: setup, copy, teardown, ports, checks)");
        }
    }
    return file;
}

ProjectFile read_project_file(const std::string& root) {
    std::string text;
    try {
        // A missing file gives the default ProjectFile; a file that exists but cannot be read is
        // an error.
        if (!read_file_if_present(join_path(root, std::string(project_file_name)), text)) return {};
    } catch (const std::exception& e) {
        bad_file(std::string("could not be read: ") + e.what());
    }
    return parse_project_file(text);
}

bool glob_match(std::string_view pattern, std::string_view path) {
    return parts_match(split_path(pattern), 0, split_path(path), 0);
}

std::vector<std::string> copy_project_files(const std::string& root, const std::string& worktree,
                                            const std::vector<std::string>& patterns) {
    std::vector<std::vector<std::string>> split;
    for (const std::string& pattern : patterns) split.push_back(split_path(pattern));
    std::vector<std::string> copied;
    // With no patterns the checkout is not walked at all.
    if (split.empty()) return copied;

    const fs::path from(root), to(worktree);
    std::error_code ec;
    fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) throw CommandError("could not read " + root + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw CommandError("could not read " + root + ": " + ec.message());
        const fs::path relative = it->path().lexically_relative(from);
        const std::string rel = relative.generic_string();
        const std::vector<std::string> parts = split_path(rel);
        // symlink_status keeps a link to a folder from being walked as a folder.
        const fs::file_status status = it->symlink_status(ec);
        // Folders are never copied as such; recursion into one is cut unless some pattern could
        // reach inside it. ".git" and ".vexlor" are compared against the whole relative path, so
        // only the top-level ones are excluded.
        if (fs::is_directory(status)) {
            // Git's own folder and the agents' worktrees are never copied from.
            const bool walk =
                rel != ".git" && rel != ".vexlor" &&
                std::any_of(split.begin(), split.end(), [&](const auto& p) { return folder_may_match(p, parts); });
            if (!walk) it.disable_recursion_pending();
            continue;
        }
        // A file must match a whole pattern, not a prefix of one.
        if (!std::any_of(split.begin(), split.end(), [&](const auto& p) { return parts_match(p, 0, parts, 0); }))
            continue;
        // status follows links, so a link to a regular file passes and its target's contents are
        // copied; folders reached through links, sockets and the like are skipped.
        if (!fs::is_regular_file(it->status(ec))) continue;
        const fs::path target = to / relative;
        // Anything already at the target, even a dangling link, is left in place.
        if (fs::exists(fs::symlink_status(target, ec))) continue;  // the worktree's own file wins
        try {
            // The target's folder is checked with require_beneath against the worktree before any
            // folder is created or file written.
            require_beneath(worktree, target.parent_path().string());
        } catch (const std::runtime_error& e) {
            throw CommandError("could not copy " + rel + " into the worktree: " + e.what());
        }
        fs::create_directories(target.parent_path(), ec);
        // copy_file returning false, which skip_existing does when the target exists, is also
        // treated as a failure.
        if (ec || !fs::copy_file(it->path(), target, fs::copy_options::skip_existing, ec) || ec)
            throw CommandError("could not copy " + rel + " into the worktree: " + ec.message());
        copied.push_back(rel);
    }
    // Sorted so the answer does not depend on the order the walk visited files.
    std::sort(copied.begin(), copied.end());
    return copied;
}

// The port must bind on both the loopback address and the any-address; each acceptor closes at the
// end of its loop pass, releasing the port.
bool port_free(std::uint16_t port) {
    namespace ip = boost::asio::ip;
    boost::asio::io_context context;
    for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
        ip::tcp::acceptor acceptor(context);
        boost::system::error_code ec;
        acceptor.open(ip::tcp::v4(), ec);
        // No address reuse: a port another program holds, even half-closed, counts as taken.
        if (!ec) acceptor.bind(ip::tcp::endpoint(ip::make_address_v4(address), port), ec);
        if (ec) return false;
    }
    return true;
}

// A count of 0 reserves nothing and records no entry. A held block is kept only if its count is
// unchanged and every port still binds; otherwise it is dropped and a new one searched for.
// Overlap is checked against this root's agents only; blocks of other roots count as taken only
// while their ports are bound.
PortBlock reserve_ports(const std::string& root, const std::string& agent, unsigned count) {
    if (count == 0) return {};
    PortBook& book = port_book();
    std::lock_guard lock(book.mutex);
    auto& agents = book.projects[root];
    if (auto held = agents.find(agent); held != agents.end()) {
        if (held->second.count == count && block_free(held->second.first, count)) return held->second;
        agents.erase(held);
    }
    // Candidates step by count: for 3 ports they start at 20000, 20003, 20006, and the last block
    // must end by 32000.
    for (unsigned first = first_candidate_port; first + count - 1 <= last_candidate_port; first += count) {
        const bool taken = std::any_of(agents.begin(), agents.end(),
                                       [&](const auto& entry) { return overlaps(entry.second, first, count); });
        if (taken || !block_free(first, count)) continue;
        // first is at most 32000, so it fits the 16-bit field.
        PortBlock block{static_cast<std::uint16_t>(first), count};
        agents[agent] = block;
        return block;
    }
    throw CommandError("no block of " + std::to_string(count) + " free ports was found");
}

void release_ports(const std::string& root, const std::string& agent) {
    PortBook& book = port_book();
    std::lock_guard lock(book.mutex);
    // An unknown root or agent is a no-op; the root's map stays even when empty.
    if (auto project = book.projects.find(root); project != book.projects.end()) project->second.erase(agent);
}

PortBlock held_ports(const std::string& root, const std::string& agent) {
    PortBook& book = port_book();
    std::lock_guard lock(book.mutex);
    if (auto project = book.projects.find(root); project != book.projects.end())
        if (auto held = project->second.find(agent); held != project->second.end()) return held->second;
    // No block held gives the empty block.
    return {};
}

Environment agent_environment(const std::string& agent, const std::string& root, const std::string& worktree,
                              const std::string& branch, PortBlock ports) {
    Environment env = {
        {"VEXLOR_AGENT", agent}, {"VEXLOR_ROOT", root}, {"VEXLOR_WORKTREE", worktree}, {"VEXLOR_BRANCH", branch}};
    // VEXLOR_PORT appears only with a block; VEXLOR_PORT_COUNT is always set, "0" without ports.
    if (ports.count > 0) env.emplace_back("VEXLOR_PORT", std::to_string(ports.first));
    env.emplace_back("VEXLOR_PORT_COUNT", std::to_string(ports.count));
    return env;
}

// Each command runs in order through the user's shell with -c in the worktree; the first failure
// throws and the commands after it are not run.
void run_teardown(const std::vector<std::string>& commands, const std::string& worktree, const Environment& env) {
    const std::string shell = user_shell();
    for (const std::string& command : commands) {
        ProcessRequest request;
        request.program = shell;
        request.args = {"-c", command};
        request.cwd = worktree;
        request.env = env;
        request.time_limit = std::chrono::minutes(5);
        const ProcessResult result = run_process(request);
        if (!result.started)
            throw CommandError("teardown command `" + command + "` did not start: " + result.start_error);
        if (result.timed_out)
            throw CommandError("teardown command `" + command + "` took over 5 minutes and was stopped");
        if (result.exit_code != 0) {
            // exit_code has no value when the process gave none, which prints as "none".
            std::string text = "teardown command `" + command + "` failed with exit code " +
                               (result.exit_code ? std::to_string(*result.exit_code) : "none");
            // Standard error is preferred, standard output used when error is empty; only the last
            // 2000 bytes are kept.
            std::string said = result.err.empty() ? result.out : result.err;
            if (said.size() > 2000) said = said.substr(said.size() - 2000);
            while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
            if (!said.empty()) text += ": " + said;
            throw CommandError(text);
        }
    }
}

void register_worktree_setup_commands(CommandTable& table, ExtraCopies extra) {
    // Reads the project file, copies its files into the new worktree and reserves its ports; the
    // page then starts the agent with the environment and setup commands answered here. On a
    // worker: a large copy must not hold up the terminals.
    table.add_async("worktree_prepare", [extra = std::move(extra)](const Args& args) {
        const std::string repo = args.text("repo");
        const std::string worktree = args.text("worktree");
        const std::string agent = args.text("agent");
        if (!is_folder(worktree)) throw CommandError("folder does not exist: " + worktree);
        // The repo argument may be any folder inside the checkout; root is its top level.
        const std::string root = git_output(repo, {"rev-parse", "--show-toplevel"});
        // Files are only ever copied into an agent's worktree, never over the main checkout or
        // into a folder elsewhere.
        if (!is_linked_worktree(root, worktree)) throw CommandError(worktree + " is not a worktree of " + root);
        // For a detached HEAD this prints "HEAD", which becomes VEXLOR_BRANCH.
        const std::string branch = git_output(worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
        const ProjectFile file = read_project_file(root);
        Json answer = Json::object();
        std::vector<std::string> patterns = file.copy;
        // extra is called on each prepare, and its patterns join the file's.
        if (extra)
            for (std::string& pattern : extra()) patterns.push_back(std::move(pattern));
        answer["copied"] = copy_project_files(root, worktree, patterns);
        // Ports are reserved only after copying succeeds, so a failed copy leaves no reservation
        // behind.
        const PortBlock ports = reserve_ports(root, agent, file.ports);
        Json env = Json::object();
        for (auto& [name, value] : agent_environment(agent, root, worktree, branch, ports)) env[name] = value;
        answer["env"] = std::move(env);
        // Setup is the project's program: it runs only once the user trusts the repository.
        const auto refusal = file.setup.empty() ? std::nullopt : project_commands_refusal(root, "setup");
        // A refusal starting with trust_needed_error fails the whole command; any other refusal
        // sends an empty setup list and puts its text in "held". With no setup commands nothing is
        // checked.
        if (refusal && refusal->starts_with(trust_needed_error)) throw CommandError(*refusal);
        answer["setup"] = refusal ? Json::array() : Json(file.setup);
        if (refusal) answer["held"] = *refusal;
        return answer;
    });
}

}  // namespace vexlor
