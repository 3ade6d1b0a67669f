// Written by scripts/contract.mjs from contract/host-page.json: change that file and run the script.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vexlor::contract {

// The host stops reading a session's terminal while more than this much of its output (in UTF-16
// code units, the length of the page's strings) is unacknowledged.
inline constexpr std::int64_t flow_high_mark = 400000;

// A paused session is read again once its unacknowledged output falls below this; at most half the
// high mark.
inline constexpr std::int64_t flow_low_mark = 200000;

// Serve mode sends the heartbeat event this often on every link, quiet or not; the page counts a
// link silent for several beats as gone.
inline constexpr std::int64_t heartbeat_interval_ms = 1000;

// Serve mode carries pty-data in binary frames: this byte, the id's length in bytes (one byte), the
// id, then the output, both UTF-8.
inline constexpr std::int64_t output_frame_kind = 1;

// The page acknowledges output in batches of about this much, well under the low mark: a larger
// batch held back could leave a paused session below the high mark but never below the low one.
inline constexpr std::int64_t ack_batch = 5000;

// How a running session stands, in the host's judgement from the signals its program gives: in
// pty-status events and pty_summary answers.
inline constexpr std::array<std::string_view, 3> session_statuses = {"working", "waiting", "idle"};

// The shape an argument's value must have; each ArgSpec names one. In the table below, cols, rows
// and port use count, pty_ack's count and the diff's limit use whole, texts marks lists such as
// args, setup, files and in_use, env is the only string_map, and the two choice arguments are the
// diff's area and the merge's method.
enum class ArgKind { string, boolean, count, whole, texts, string_map, any, choice };

// One argument of a command: its name in the request's args, the kind its value must have, whether
// it may be left out, and, for a choice, the allowed texts. Every entry is a literal, so the
// struct stays constexpr and each span views a static array that lives for the whole run.
struct ArgSpec {
    std::string_view name;
    ArgKind kind;
    // True means the page may omit it. For example, worktree_create needs repo and name, but from
    // and branch may be left out, so a request carrying just {repo, name} meets the spec.
    bool optional;
    // Empty ({}) for every kind but choice.
    std::span<const std::string_view> choices;  // a choice's allowed texts
};

// One entry of the command table: the name the page sends as cmd, where the command runs, and the
// arguments it takes, in the order the contract lists them.
struct CommandSpec {
    std::string_view name;
    std::string_view facility;  // "": a host command; "both" or "window": a shell's facility
    // Empty for a command that takes no arguments, such as app_info or pty_kill_all. Otherwise it
    // views one of the detail arrays below.
    std::span<const ArgSpec> args;
};

namespace detail {
// One argument list per command that takes arguments, named after its command. The commands table
// refers to them through spans.
inline constexpr std::array<ArgSpec, 1> fs_list_dir_args = {{
    {"path", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> fs_read_text_args = {{
    {"path", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> git_file_statuses_args = {{
    {"path", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> git_repo_status_args = {{
    {"path", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> git_init_repo_args = {{
    {"path", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> git_trust_check_args = {{
    {"path", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> git_trust_set_args = {{
    {"path", ArgKind::string, false, {}},
    {"trusted", ArgKind::boolean, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> git_start_points_args = {{
    {"repo", ArgKind::string, false, {}},
}};
// Four arguments, of which the last two are optional; from and branch are both plain strings.
inline constexpr std::array<ArgSpec, 4> worktree_create_args = {{
    {"repo", ArgKind::string, false, {}},
    {"name", ArgKind::string, false, {}},
    {"from", ArgKind::string, true, {}},
    {"branch", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 2> worktree_adopt_args = {{
    {"repo", ArgKind::string, false, {}},
    {"path", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 3> worktree_prepare_args = {{
    {"repo", ArgKind::string, false, {}},
    {"worktree", ArgKind::string, false, {}},
    {"agent", ArgKind::string, false, {}},
}};
// The two optional arguments differ in kind: force is a boolean and agent is a string.
inline constexpr std::array<ArgSpec, 4> worktree_remove_args = {{
    {"repo", ArgKind::string, false, {}},
    {"path", ArgKind::string, false, {}},
    {"force", ArgKind::boolean, true, {}},
    {"agent", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 2> worktree_changes_args = {{
    {"path", ArgKind::string, false, {}},
    {"base", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> git_review_args = {{
    {"path", ArgKind::string, false, {}},
    {"base", ArgKind::string, false, {}},
}};
// The texts an area may take. Area itself is optional, so a diff request may carry none of these.
inline constexpr std::array<std::string_view, 5> git_file_diff_area_choices = {"all", "committed", "staged", "unstaged",
                                                                               "untracked"};
// path, base and file are required; old_path, area and limit may be left out. An area, when sent,
// must be one of the five texts above.
inline constexpr std::array<ArgSpec, 6> git_file_diff_args = {{
    {"path", ArgKind::string, false, {}},
    {"base", ArgKind::string, false, {}},
    {"file", ArgKind::string, false, {}},
    {"old_path", ArgKind::string, true, {}},
    {"area", ArgKind::choice, true, git_file_diff_area_choices},
    {"limit", ArgKind::whole, true, {}},
}};
inline constexpr std::array<ArgSpec, 3> git_commit_args = {{
    {"path", ArgKind::string, false, {}},
    {"message", ArgKind::string, false, {}},
    {"files", ArgKind::texts, true, {}},
}};
inline constexpr std::array<ArgSpec, 3> git_discard_args = {{
    {"path", ArgKind::string, false, {}},
    {"file", ArgKind::string, false, {}},
    {"old_path", ArgKind::string, true, {}},
}};
// Unlike the diff's area, method is required, so every git_merge request names one of these three.
inline constexpr std::array<std::string_view, 3> git_merge_method_choices = {"merge", "squash", "rebase"};
inline constexpr std::array<ArgSpec, 6> git_merge_args = {{
    {"repo", ArgKind::string, false, {}},
    {"path", ArgKind::string, false, {}},
    {"branch", ArgKind::string, false, {}},
    {"base", ArgKind::string, false, {}},
    {"method", ArgKind::choice, false, git_merge_method_choices},
    {"message", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 3> git_push_args = {{
    {"path", ArgKind::string, false, {}},
    {"remote", ArgKind::string, true, {}},
    {"branch", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 5> git_pull_request_args = {{
    {"path", ArgKind::string, false, {}},
    {"base", ArgKind::string, false, {}},
    {"title", ArgKind::string, true, {}},
    {"body", ArgKind::string, true, {}},
    {"remote", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 3> git_cleanup_list_args = {{
    {"repo", ArgKind::string, false, {}},
    {"base", ArgKind::string, false, {}},
    {"in_use", ArgKind::texts, false, {}},
}};
// The first three are required. The last three may be left out, and force and confirm are both
// booleans.
inline constexpr std::array<ArgSpec, 6> git_branch_delete_args = {{
    {"repo", ArgKind::string, false, {}},
    {"branch", ArgKind::string, false, {}},
    {"base", ArgKind::string, false, {}},
    {"worktree", ArgKind::string, true, {}},
    {"force", ArgKind::boolean, true, {}},
    {"confirm", ArgKind::boolean, true, {}},
}};
inline constexpr std::array<ArgSpec, 1> git_worktree_prune_args = {{
    {"repo", ArgKind::string, false, {}},
}};
// The value is any: the contract gives a setting's value no shape, only its string key.
inline constexpr std::array<ArgSpec, 2> settings_set_args = {{
    {"key", ArgKind::string, false, {}},
    {"value", ArgKind::any, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> state_get_args = {{
    {"key", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> state_set_args = {{
    {"key", ArgKind::string, false, {}},
    {"value", ArgKind::any, false, {}},
}};
// The longest list, with ten arguments. The first six are required, with args a list of texts and
// cols and rows counts; env, setup, keep and agent may be left out.
inline constexpr std::array<ArgSpec, 10> pty_spawn_args = {{
    {"id", ArgKind::string, false, {}},
    {"program", ArgKind::string, false, {}},
    {"args", ArgKind::texts, false, {}},
    {"cwd", ArgKind::string, false, {}},
    {"cols", ArgKind::count, false, {}},
    {"rows", ArgKind::count, false, {}},
    {"env", ArgKind::string_map, true, {}},
    {"setup", ArgKind::texts, true, {}},
    {"keep", ArgKind::string, true, {}},
    {"agent", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 2> pty_write_args = {{
    {"id", ArgKind::string, false, {}},
    {"data", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 3> pty_resize_args = {{
    {"id", ArgKind::string, false, {}},
    {"cols", ArgKind::count, false, {}},
    {"rows", ArgKind::count, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> pty_kill_args = {{
    {"id", ArgKind::string, false, {}},
}};
// By the flow marks' own terms, a session paused at 400001 unacknowledged units needs 41
// acknowledgements of ack_batch (205000) to fall below the low mark; 40 leave it at 200001.
inline constexpr std::array<ArgSpec, 2> pty_ack_args = {{
    {"id", ArgKind::string, false, {}},
    {"count", ArgKind::whole, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> pty_summary_args = {{
    {"id", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> pty_attach_args = {{
    {"token", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> agents_list_args = {{
    {"project", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> agents_save_args = {{
    {"project", ArgKind::string, false, {}},
    {"agent", ArgKind::any, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> agent_forget_args = {{
    {"project", ArgKind::string, false, {}},
    {"id", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 3> agent_launch_args = {{
    {"project", ArgKind::string, false, {}},
    {"id", ArgKind::string, false, {}},
    {"resume", ArgKind::boolean, true, {}},
}};
inline constexpr std::array<ArgSpec, 1> agent_usage_args = {{
    {"project", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> scrollback_read_args = {{
    {"key", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> scrollback_forget_args = {{
    {"key", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> skills_read_args = {{
    {"name", ArgKind::string, false, {}},
    {"file", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 1> skills_import_args = {{
    {"folder", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> skills_forget_args = {{
    {"name", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> skills_in_project_args = {{
    {"root", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> skills_add_to_project_args = {{
    {"root", ArgKind::string, false, {}},
    {"name", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 2> skills_remove_from_project_args = {{
    {"root", ArgKind::string, false, {}},
    {"name", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> checks_list_args = {{
    {"root", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> rojo_project_args = {{
    {"root", ArgKind::string, false, {}},
}};
// port_listening must name a port, while serve_port's port below may be left out.
inline constexpr std::array<ArgSpec, 1> port_listening_args = {{
    {"port", ArgKind::count, false, {}},
}};
inline constexpr std::array<ArgSpec, 1> serve_port_args = {{
    {"port", ArgKind::count, true, {}},
}};
// The version is optional, so a request may carry no arguments at all.
inline constexpr std::array<ArgSpec, 1> updater_download_and_install_args = {{
    {"version", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 1> opener_open_url_args = {{
    {"url", ArgKind::string, false, {}},
}};
inline constexpr std::array<ArgSpec, 3> notify_show_args = {{
    {"title", ArgKind::string, false, {}},
    {"body", ArgKind::string, false, {}},
    {"agent", ArgKind::string, false, {}},
}};
// The title is required; directory, a boolean, and default_path may both be left out.
inline constexpr std::array<ArgSpec, 3> dialog_open_args = {{
    {"title", ArgKind::string, false, {}},
    {"directory", ArgKind::boolean, true, {}},
    {"default_path", ArgKind::string, true, {}},
}};
inline constexpr std::array<ArgSpec, 2> dialog_message_args = {{
    {"title", ArgKind::string, false, {}},
    {"message", ArgKind::string, false, {}},
}};
// The same shape as dialog_message's list, yet a separate array. Each command gets its own array
// even when two match, as worktree_changes and git_review also show.
inline constexpr std::array<ArgSpec, 2> dialog_confirm_args = {{
    {"title", ArgKind::string, false, {}},
    {"message", ArgKind::string, false, {}},
}};
}  // namespace detail

// 74 entries. The first 60 are host commands, each with an empty facility and a name without a
// dot. The last 14 are dotted facility operations: 3 offered as "both" and 11 as "window".
// find_command, facility_permitted and is_facility all read facility from here, so moving a name
// between the groups changes what they answer for it.
inline constexpr std::array<CommandSpec, 74> commands = {{
    {"app_info", "", {}},
    {"default_project_dir", "", {}},
    {"detect_clis", "", {}},
    {"fs_list_dir", "", detail::fs_list_dir_args},
    {"fs_read_text", "", detail::fs_read_text_args},
    {"git_file_statuses", "", detail::git_file_statuses_args},
    {"git_repo_status", "", detail::git_repo_status_args},
    {"git_init_repo", "", detail::git_init_repo_args},
    {"git_trust_check", "", detail::git_trust_check_args},
    {"git_trust_set", "", detail::git_trust_set_args},
    {"git_start_points", "", detail::git_start_points_args},
    {"worktree_create", "", detail::worktree_create_args},
    {"worktree_adopt", "", detail::worktree_adopt_args},
    {"worktree_prepare", "", detail::worktree_prepare_args},
    {"worktree_remove", "", detail::worktree_remove_args},
    {"worktree_changes", "", detail::worktree_changes_args},
    {"git_review", "", detail::git_review_args},
    {"git_file_diff", "", detail::git_file_diff_args},
    {"git_commit", "", detail::git_commit_args},
    {"git_discard", "", detail::git_discard_args},
    {"git_merge", "", detail::git_merge_args},
    {"git_push", "", detail::git_push_args},
    {"git_pull_request", "", detail::git_pull_request_args},
    {"git_cleanup_list", "", detail::git_cleanup_list_args},
    {"git_branch_delete", "", detail::git_branch_delete_args},
    {"git_worktree_prune", "", detail::git_worktree_prune_args},
    {"settings_get", "", {}},
    {"settings_set", "", detail::settings_set_args},
    {"state_get", "", detail::state_get_args},
    {"state_set", "", detail::state_set_args},
    {"host_notices", "", {}},
    {"pty_spawn", "", detail::pty_spawn_args},
    {"pty_write", "", detail::pty_write_args},
    {"pty_resize", "", detail::pty_resize_args},
    {"pty_kill", "", detail::pty_kill_args},
    {"pty_kill_all", "", {}},
    {"pty_ack", "", detail::pty_ack_args},
    {"pty_summary", "", detail::pty_summary_args},
    {"pty_attach", "", detail::pty_attach_args},
    {"leftovers_list", "", {}},
    {"leftovers_end", "", {}},
    {"leftovers_leave", "", {}},
    {"agents_list", "", detail::agents_list_args},
    {"agents_save", "", detail::agents_save_args},
    {"agent_forget", "", detail::agent_forget_args},
    {"agent_launch", "", detail::agent_launch_args},
    {"agent_usage", "", detail::agent_usage_args},
    {"scrollback_read", "", detail::scrollback_read_args},
    {"scrollback_forget", "", detail::scrollback_forget_args},
    {"skills_list", "", {}},
    {"skills_read", "", detail::skills_read_args},
    {"skills_import", "", detail::skills_import_args},
    {"skills_forget", "", detail::skills_forget_args},
    {"skills_in_project", "", detail::skills_in_project_args},
    {"skills_add_to_project", "", detail::skills_add_to_project_args},
    {"skills_remove_from_project", "", detail::skills_remove_from_project_args},
    {"checks_list", "", detail::checks_list_args},
    {"rojo_project", "", detail::rojo_project_args},
    {"port_listening", "", detail::port_listening_args},
    {"serve_port", "", detail::serve_port_args},
    {"updater.check", "both", {}},
    {"updater.download_and_install", "both", detail::updater_download_and_install_args},
    {"process.restart", "both", {}},
    {"opener.open_url", "window", detail::opener_open_url_args},
    {"notify.show", "window", detail::notify_show_args},
    {"dialog.open", "window", detail::dialog_open_args},
    {"dialog.message", "window", detail::dialog_message_args},
    {"dialog.confirm", "window", detail::dialog_confirm_args},
    {"window.minimize", "window", {}},
    {"window.toggle_maximize", "window", {}},
    {"window.close", "window", {}},
    {"window.hold_close", "window", {}},
    {"window.start_dragging", "window", {}},
    {"window.is_maximized", "window", {}},
}};

// A command's entry; null for a name the contract does not have.
constexpr const CommandSpec* find_command(std::string_view name) {
    // A linear scan over all 74 entries in which the first match wins. Being constexpr, it can run
    // at compile time on a literal name. The pointer refers into the static table and stays valid
    // for the whole run.
    for (const CommandSpec& spec : commands)
        if (spec.name == name) return &spec;
    // Also the result for an empty name, since every entry's name is non-empty.
    return nullptr;
}

// An event's name; only the ones below exist, so the host cannot send one the page does not know.
class EventName {
public:
    // The name as sent to the page. EventSink::emit copies it into a std::string before handing it
    // to deliver.
    std::string_view text;
};

namespace event {
// Hyphenated wire names, unlike the command names. pty_data is what EventSink::emit_output sends
// by default, and serve mode's binary output frames reach the page as this same event.
inline constexpr EventName pty_data{"pty-data"};
inline constexpr EventName pty_exit{"pty-exit"};
// Its payload's status is one of session_statuses.
inline constexpr EventName pty_status{"pty-status"};
inline constexpr EventName pty_replay{"pty-replay"};
inline constexpr EventName pty_attached{"pty-attached"};
inline constexpr EventName git_progress{"git-progress"};
inline constexpr EventName updater_progress{"updater-progress"};
inline constexpr EventName notification_clicked{"notification-clicked"};
inline constexpr EventName window_resized{"window-resized"};
inline constexpr EventName window_close_requested{"window-close-requested"};
// Serve mode sends it on every link each heartbeat_interval_ms, even while output flows, so its
// absence alone lets the page judge a link gone.
inline constexpr EventName heartbeat{"heartbeat"};
}  // namespace event

}  // namespace vexlor::contract
