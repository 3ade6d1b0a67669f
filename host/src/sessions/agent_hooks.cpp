#include "sessions/agent_hooks.hpp"

#include "bridge/cli_catalog.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vexlor {

namespace {

// "claude", "/usr/bin/claude", "claude.cmd": the tool's own name.
std::string tool_name(const std::string& program) {
    std::string name = program.substr(program.find_last_of("/\\") + 1);
    for (const char* suffix : {".exe", ".cmd", ".bat", ".ps1"}) {
        const std::string s = suffix;
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
            name.resize(name.size() - s.size());
    }
    return name;
}

std::string hook_command(const HookSetup& setup, const std::string& agent) {
    return shell_quote(setup.program) + " hook " + agent;
}

Json command_hooks(const std::string& command, std::initializer_list<const char*> events) {
    Json hooks = Json::object();
    for (const char* event : events)
        hooks[event] = Json::array({{{"hooks", Json::array({{{"type", "command"}, {"command", command}}})}}});
    return hooks;
}

bool write_private(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first line of a message, cut to a length a status line can show.
std::string one_line(std::string text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    text.erase(0, start);
    text.resize(std::min(text.find_first_of("\r\n"), text.size()));
    constexpr std::size_t limit = 200;
    if (text.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        text.resize(cut);
        text += "\xe2\x80\xa6";
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

std::string text_field(const Json& event, const char* key) {
    auto it = event.find(key);
    return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

HookLaunch add_hooks(const std::string& program, std::vector<std::string> args, const HookSetup& setup) {
    HookLaunch launch;
    const CliEntry* cli = find_cli_by_program(tool_name(program));
    const HookKind hooks = cli ? cli->hooks : HookKind::none;
    if (hooks == HookKind::claude_settings || hooks == HookKind::gemini_defaults) {
        launch.env = {"VEXLOR_HOOK_SOCKET=" + setup.socket, "VEXLOR_HOOK_TOKEN=" + setup.secret,
                      "VEXLOR_SESSION=" + setup.session};
    }
    if (hooks == HookKind::claude_settings) {
        // An extra settings source: Claude Code runs the hooks of every source, the user's too.
        const Json settings = {
            {"hooks", command_hooks(hook_command(setup, cli->provider),
                                    {"SessionStart", "UserPromptSubmit", "PreToolUse", "Stop", "Notification"})}};
        if (write_private(setup.file, settings.dump(2))) {
            launch.files.push_back(setup.file);
            // Before the user's arguments: a prompt given as the last argument stays last.
            args.insert(args.begin(), {"--settings", setup.file});
        } else {
            launch.error = "could not write " + setup.file;
        }
    } else if (hooks == HookKind::gemini_defaults) {
        // The lowest layer: every other layer overrides its settings, and hook lists from all
        // layers are joined. It replaces the system defaults file, so that file's settings come along.
        const char* own = std::getenv("GEMINI_CLI_SYSTEM_DEFAULTS_PATH");
        const std::string replaced = own && *own ? own : "/etc/gemini-cli/system-defaults.json";
        Json layer = Json::parse(read_all(replaced), nullptr, false, true);
        if (!layer.is_object()) layer = Json::object();
        Json& hooks = layer["hooks"];
        if (!hooks.is_object()) hooks = Json::object();
        const Json ours = command_hooks(hook_command(setup, cli->provider),
                                        {"SessionStart", "BeforeAgent", "AfterAgent", "Notification"});
        for (const auto& [event, list] : ours.items()) {
            if (!hooks[event].is_array()) hooks[event] = Json::array();
            hooks[event].push_back(list[0]);
        }
        // Its notice while a hook runs would show ours on every turn; the user's setting still rules.
        if (!layer["hooksConfig"].is_object()) layer["hooksConfig"] = Json::object();
        if (!layer["hooksConfig"].contains("notifications")) layer["hooksConfig"]["notifications"] = false;
        if (write_private(setup.file, layer.dump(2))) {
            launch.files.push_back(setup.file);
            launch.env.push_back("GEMINI_CLI_SYSTEM_DEFAULTS_PATH=" + setup.file);
        } else {
            launch.error = "could not write " + setup.file;
        }
    } else if (hooks == HookKind::codex_osc) {
        // Codex reports its state to the terminal itself (OSC 7501). Its approval requests and turn
        // ends come as OSC 9 too, with the words for the summary, in focus or not. Its notify
        // program is left alone: it also runs for the side turns that name a thread, with their
        // words as if they were the agent's.
        std::vector<std::string> extra;
        for (const char* setting :
             {"tui.notifications=true", "tui.notification_method=\"osc9\"", "tui.notification_condition=\"always\""})
            extra.insert(extra.end(), {"-c", setting});
        args.insert(args.begin(), extra.begin(), extra.end());
    }
    launch.args = std::move(args);
    return launch;
}

HookReport read_hook([[maybe_unused]] const std::string& agent, const Json& event) {
    HookReport report;
    if (!event.is_object()) return report;
    const std::string name = text_field(event, "hook_event_name");
    report.agent_session = text_field(event, "session_id");
    if (name == "UserPromptSubmit" || name == "PreToolUse" || name == "BeforeAgent") {
        report.status = AgentStatus::working;
    } else if (name == "Stop") {
        report.status = AgentStatus::idle;
        report.message = one_line(text_field(event, "last_assistant_message"));
    } else if (name == "AfterAgent") {
        report.status = AgentStatus::idle;
        // Its response text is not the turn's last words (Gemini CLI 0.72 gave the first answer's,
        // in part twice): the screen's last line says them.
    } else if (name == "Notification") {
        // Claude Code also notifies after a minute at its prompt, and after a sign-in: neither asks anything.
        const std::string type = text_field(event, "notification_type");
        if (type != "idle_prompt" && type != "auth_success") {
            report.status = AgentStatus::waiting;
            report.message = one_line(text_field(event, "message"));
        }
    }
    return report;
}

}  // namespace vexlor
