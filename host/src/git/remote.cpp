#include "git/remote.hpp"

#include <algorithm>
#include <chrono>

#include "platform/locator.hpp"
#include "git/git_work.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"

namespace vexlor {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Long enough for a large first push over a slow line.
constexpr std::chrono::milliseconds push_time_limit = minutes(10);
// Each run_gh call gets this limit on its own, so the auth check and pr create together can take
// up to twice as long.
constexpr std::chrono::milliseconds gh_time_limit = minutes(2);

// The parts of a remote URL that are needed to build web addresses; only web_repo fills it.
struct WebRepo {
    std::string scheme;  // https, or http when the remote itself is http
    std::string host;    // without user or port
    std::string path;    // owner/repo, or group/subgroup/repo on GitLab
};

std::optional<WebRepo> web_repo(std::string url) {
    WebRepo repo{"https", {}, {}};
    std::string rest;
    if (const auto scheme_end = url.find("://"); scheme_end != std::string::npos) {
        const std::string scheme = url.substr(0, scheme_end);
        if (scheme == "file") return std::nullopt;
        if (scheme == "http") repo.scheme = "http";
        rest = url.substr(scheme_end + 3);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return std::nullopt;
        std::string authority = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
        // rfind takes everything after the last @ as the host, so a user part that itself contains
        // @ is dropped whole.
        if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
        if (const auto colon = authority.find(':'); colon != std::string::npos) authority = authority.substr(0, colon);
        repo.host = authority;
    } else {
        // scp-like: [user@]host:path, where the host part has no slash (otherwise it is a path).
        const auto colon = url.find(':');
        const auto slash = url.find('/');
        // A host shorter than two characters is refused, so a drive-letter path such as C:\work is
        // not read as scp-like.
        if (colon == std::string::npos || (slash != std::string::npos && slash < colon) || colon < 2)
            return std::nullopt;
        std::string authority = url.substr(0, colon);
        if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
        repo.host = authority;
        rest = url.substr(colon + 1);
    }
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    // Runs after the slashes are trimmed, so "owner/repo.git/" also loses its suffix. The size > 4
    // test leaves a bare ".git" untouched.
    if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".git") == 0) rest.resize(rest.size() - 4);
    // At least one slash is required, that is owner/repo; a single name has no web page here.
    if (repo.host.empty() || rest.find('/') == std::string::npos) return std::nullopt;
    // The host is lower-cased so that is_github and is_gitlab also match mixed-case hosts.
    std::transform(repo.host.begin(), repo.host.end(), repo.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    repo.path = rest;
    return repo;
}

// A substring match, so any host containing "github" counts, for example github.example.org.
bool is_github(const WebRepo& r) { return r.host.find("github") != std::string::npos; }
bool is_gitlab(const WebRepo& r) { return r.host.find("gitlab") != std::string::npos; }

// Percent-encodes everything but the unreserved characters and "/".
std::string url_part(std::string_view text) {
    // Each other byte becomes %XY in upper-case hex. For example, a space becomes %20 and the
    // UTF-8 bytes of é become %C3%A9. Slashes stay as they are, so feature/x keeps its form.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An empty request means origin. The name must equal one trimmed line of `git remote` exactly,
// otherwise a CommandError is thrown; an empty list gets its own message that tells how to add a
// remote.
std::string remote_name(const std::string& root, const std::string& asked) {
    const std::string remote = asked.empty() ? "origin" : asked;
    const std::string list = must(git_read(root, {"remote"}), "could not list the remotes");
    if (list.empty()) throw CommandError("the repository has no remote: add one first (git remote add origin URL)");
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (trim_space(rest.substr(0, end)) == remote) return remote;
        // The last line has no newline after it, so the scan ends here.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    throw CommandError("no remote named " + remote);
}

// A named branch must exist locally. With no name, the checked-out branch is used, and the call
// fails when none is checked out.
std::string branch_to_push(const std::string& root, const std::string& asked) {
    if (!asked.empty()) {
        if (!local_branch_exists(root, asked)) throw CommandError("no branch named " + asked);
        return asked;
    }
    const auto branch = checked_out_branch(root);
    if (!branch) throw CommandError("no branch is checked out in " + root);
    return *branch;
}

struct Pushed {
    std::string root, remote, branch;
};

// The root is resolved first because the branch and the remote are looked up in it. The branch is
// checked before the remote, so a missing branch is reported first. -u records the upstream, and
// --end-of-options keeps a name that starts with - from being read as an option.
Pushed push(const std::string& path, const std::string& asked_remote, const std::string& asked_branch,
            const Progress& progress) {
    Pushed p;
    p.root = worktree_root(path);
    p.branch = branch_to_push(p.root, asked_branch);
    p.remote = remote_name(p.root, asked_remote);
    progress("pushing " + p.branch + " to " + p.remote);
    must(git_change(p.root, {"push", "-u", "--end-of-options", p.remote, p.branch}, push_time_limit),
         "could not push " + p.branch + " to " + p.remote);
    return p;
}

struct Ran {
    bool ok = false;
    std::string out, err;
};

Ran run_gh(const std::string& gh, const std::string& folder, std::vector<std::string> args) {
    LaunchForm form = launch_form(gh, std::move(args));
    ProcessRequest request;
    request.program = std::move(form.program);
    request.args = std::move(form.args);
    request.cwd = folder;
    request.time_limit = gh_time_limit;
    ProcessResult result = run_process(request);
    Ran ran;
    // ok needs both a start and exit code 0. err holds start_error when gh never started, and a
    // timeout replaces whatever gh printed. Example: 2 minutes is 120000 ms, which gives "120 s".
    ran.ok = result.started && result.exit_code == 0;
    ran.out = std::string(trim_space(utf8_lossy(result.out)));
    ran.err = result.started ? std::string(trim_space(utf8_lossy(result.err))) : result.start_error;
    if (result.timed_out) ran.err = "gh was stopped after " + std::to_string(gh_time_limit.count() / 1000) + " s";
    return ran;
}

// gh prints the new pull request's address as its last line.
std::string last_line(const std::string& text) {
    // Output with no newline is returned whole. Since run_gh already trimmed the output, no
    // trailing newline leaves an empty last line.
    const auto nl = text.rfind('\n');
    return std::string(trim_space(nl == std::string::npos ? text : text.substr(nl + 1)));
}

}  // namespace

std::optional<std::string> compare_url(const std::string& remote_url, const std::string& base,
                                       const std::string& branch) {
    const auto repo = web_repo(remote_url);
    if (!repo) return std::nullopt;
    const std::string site = repo->scheme + "://" + repo->host + "/" + repo->path;
    if (is_github(*repo)) {
        if (std::count(repo->path.begin(), repo->path.end(), '/') != 1) return std::nullopt;
        return site + "/compare/" + url_part(base) + "..." + url_part(branch) + "?expand=1";
    }
    if (is_gitlab(*repo))
        return site + "/-/merge_requests/new?merge_request[source_branch]=" + url_part(branch) +
               "&merge_request[target_branch]=" + url_part(base);
    return std::nullopt;
}

// A thin wrapper that turns push's resolved names into the JSON answer.
Json push_branch(const std::string& path, const std::string& remote, const std::string& branch,
                 const Progress& progress) {
    const Pushed p = push(path, remote, branch, progress);
    Json answer = Json::object();
    answer["remote"] = p.remote;
    answer["branch"] = p.branch;
    answer["text"] = "pushed " + p.branch + " to " + p.remote;
    return answer;
}

Json pull_request(const std::string& path, const std::string& base, const std::string& remote, const std::string& title,
                  const std::string& body, const Progress& progress) {
    // A base that starts with - is refused before anything is pushed or run.
    if (base.empty() || base.front() == '-') throw CommandError("no base branch given");
    // Always pushes the checked-out branch, because the branch argument is empty.
    const Pushed p = push(path, remote, {}, progress);
    const std::string url =
        must(git_read(p.root, {"remote", "get-url", "--", p.remote}), "could not read the remote's URL");
    const auto repo = web_repo(url);
    // The compare page is computed before gh is tried, so the fallback is ready whatever gh does.
    const auto page = compare_url(url, base, p.branch);

    Json answer = Json::object();
    std::string note;
    // gh is tried only when it is found, the URL parses and the host counts as GitHub. If auth
    // status fails, note stays empty and the compare page follows.
    if (const auto gh = locate("gh"); gh && repo && is_github(*repo)) {
        progress("asking gh to open the pull request");
        if (run_gh(*gh, p.root, {"auth", "status", "--hostname", repo->host}).ok) {
            std::vector<std::string> args = {"pr", "create", "--base", base, "--head", p.branch};
            // With a blank title, --fill has gh take the title and body from the commits.
            // Otherwise the body is passed as given, even when it is empty.
            if (trim_space(title).empty())
                args.emplace_back("--fill");
            else
                args.insert(args.end(), {"--title", title, "--body", body});
            const Ran created = run_gh(*gh, p.root, std::move(args));
            if (created.ok) {
                answer["url"] = last_line(created.out);
                answer["created"] = true;
                answer["text"] = "opened a pull request for " + p.branch;
                return answer;
            }
            // gh's error output is preferred; its standard output is used only when stderr is
            // empty.
            note = "gh pr create failed: " + (created.err.empty() ? created.out : created.err) + ". ";
        }
    }
    // Hosts that are neither GitHub nor GitLab end here, with any gh failure note in front of the
    // message.
    if (!page) throw CommandError(note + "no pull request page is known for the remote " + p.remote);
    answer["url"] = *page;
    answer["created"] = false;
    answer["text"] = note + "open the compare page to create the pull request for " + p.branch;
    return answer;
}

}  // namespace vexlor
