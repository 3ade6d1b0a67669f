/*
 * Turns the user's custom agent setting into checked JSON, and then into catalog entries the host
 * can launch like its built-in agents. check_custom_agents walks the list in order and rejects the
 * whole setting with a CommandError at the first fault it finds, naming the agent. Each agent's
 * name, command, three argument lists and colour go through their own check functions.
 * custom_agent_entries runs those checks again before it builds entries, so it accepts raw JSON
 * and already checked JSON alike. kept_custom_agents reads the stored setting and turns a failed
 * check into a logged warning and no custom agents.
 */
#include "agents/custom_agents.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/state_store.hpp"
#include "bridge/command_table.hpp"

namespace vexlor {

namespace {

// Limits on the setting: at most 32 agents, names of at most 40 bytes, at most 64 arguments in
// each list and at most 8192 bytes in each argument.
constexpr std::size_t max_agents = 32;
constexpr std::size_t max_name = 40;
constexpr std::size_t max_args = 64;
constexpr std::size_t max_arg_bytes = 8192;

// The two placeholders an argument may hold: the session one only in the start or resume lists,
// and the prompt one only in the first instruction list.
constexpr std::string_view session_placeholder = "{session}";
constexpr std::string_view prompt_placeholder = "{prompt}";

// A provider the page offers that has no entry of its own yet.
constexpr std::string_view name_without_entry = "Antigravity";

// The page names an agent "name#n" and keys its branch, worktree and ports by that handle, so two
// names that give the same handle would share them.
std::string handle_key(std::string_view name) {
    // Lower-cases ASCII letters and turns each run of spaces into one hyphen. Spaces before the
    // first other character are dropped, and trailing spaces leave no hyphen, because one is added
    // only before a following character. For example, "  My   Agent " gives "my-agent".
    std::string key;
    bool space = false;
    for (char c : name) {
        if (c == ' ') {
            space = true;
            continue;
        }
        if (space && !key.empty()) key += '-';
        space = false;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_' || c == '.';
}

std::string in_quotes(std::string_view text) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on `"\"" + std::string(...)` at -O3.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

// index is the agent's place in the list, shown counting from 1 in the error for an empty name.
void check_name(const std::string& name, std::size_t index) {
    const std::string which = "custom agent " + std::to_string(index + 1);
    if (name.empty()) throw CommandError(which + " needs a name");
    if (name.size() > max_name)
        throw CommandError("the name " + in_quotes(name) + " is longer than " + std::to_string(max_name) +
                           " characters");
    const char first = name.front();
    // The first character may not be a space, '-', '_' or '.', so together with name_char it must
    // be a letter or digit; at the other end only a trailing space is refused.
    bool ok = first != ' ' && first != '-' && first != '_' && first != '.' && name.back() != ' ';
    for (char c : name) ok = ok && name_char(c);
    if (!ok)
        throw CommandError("the name " + in_quotes(name) +
                           " may hold only letters, digits, spaces, \"-\", \"_\" and \".\", starting with a letter or "
                           "digit and not ending with a space");
    // Names are compared by handle key, so "claude code" and "CLAUDE" both clash with the built-in
    // Claude Code entry, through its display name or its provider id.
    const std::string key = handle_key(name);
    for (const CliEntry& entry : cli_catalog())
        if (key == handle_key(entry.provider) || key == handle_key(entry.name))
            throw CommandError("the name " + in_quotes(name) + " is taken by the built-in agent " + entry.name);
    // The page's provider that has no catalog entry is reserved in the same way.
    if (key == handle_key(name_without_entry))
        throw CommandError("the name " + in_quotes(name) + " is taken by a built-in agent");
}

// A text with a NUL cannot be a program's argument; a control character in a command is a slip.
void check_command(const std::string& command, const std::string& name) {
    const std::string of = " of " + in_quotes(name);
    if (command.empty()) throw CommandError("the command" + of + " is empty");
    for (unsigned char c : command)
        if (c < 0x20 || c == 0x7f) throw CommandError("the command" + of + " holds a control character");
    if (command.front() == ' ' || command.back() == ' ')
        throw CommandError("the command" + of + " starts or ends with a space");
    // Placeholders are filled only in the argument lists, so one left in the command would reach
    // the program as it is.
    for (std::string_view placeholder : {session_placeholder, prompt_placeholder})
        if (command.find(placeholder) != std::string::npos)
            throw CommandError("the command" + of + " cannot hold " + std::string(placeholder) +
                               "; put it in the arguments");
    // A relative path would depend on the folder the host happened to start in.
    const bool bare = command.find_first_of("/\\") == std::string::npos;
    // A command with no '/' or '\' is looked up on PATH; any command holding a separator must be
    // absolute, so "bin/tool" is refused while "/usr/bin/tool" passes.
    if (!bare && !std::filesystem::path(command).is_absolute())
        throw CommandError("the command" + of + " must be a program name found on PATH or a full path, not " +
                           in_quotes(command));
}

// Every "{" that opens something spelled like a placeholder must open exactly one; a placeholder
// split over two arguments, or misspelled, would otherwise reach the program as it is.
void check_placeholders(const std::string& arg, const std::string& what) {
    // Each '{' is checked in turn. The spaces after it are skipped, and if the next letters spell
    // a placeholder's word in any case while the text at the brace is not that exact placeholder,
    // the argument is refused. "{Session}", "{ session}" and "{session" all throw, while "{sess"
    // and "{other}" pass untouched.
    for (std::size_t at = arg.find('{'); at != std::string::npos; at = arg.find('{', at + 1)) {
        std::size_t word = at + 1;
        while (word < arg.size() && arg[word] == ' ') ++word;
        for (std::string_view placeholder : {session_placeholder, prompt_placeholder}) {
            // The placeholder without its braces, for example "session".
            const std::string_view bare = placeholder.substr(1, placeholder.size() - 2);
            std::string lowered = arg.substr(word, bare.size());
            for (char& c : lowered)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (lowered == bare && arg.compare(at, placeholder.size(), placeholder) != 0)
                throw CommandError("the argument " + in_quotes(arg) + " in " + what +
                                   " has a misspelt placeholder; write " + std::string(placeholder) +
                                   " exactly, inside one argument");
        }
    }
}

enum class ArgList { start, resume, prompt };

// Checks one of the three argument lists and returns it unchanged; a missing or null key gives an
// empty list. key names the JSON field, and list decides which placeholder may appear and how the
// errors are worded.
Json check_args(const Json& object, const char* key, ArgList list, const std::string& name) {
    const std::string what = std::string(list == ArgList::start    ? "the arguments"
                                         : list == ArgList::resume ? "the resume arguments"
                                                                   : "the first instruction arguments") +
                             " of " + in_quotes(name);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return Json::array();
    if (!it->is_array()) throw CommandError(what + " must be a list of texts, not " + describe_json(*it));
    if (it->size() > max_args) throw CommandError(what + " are more than " + std::to_string(max_args) + " arguments");
    bool has_prompt = false;
    for (const Json& arg : *it) {
        if (!arg.is_string()) throw CommandError(what + " must be texts, not " + describe_json(arg));
        const std::string& text = arg.get_ref<const std::string&>();
        if (text.find('\0') != std::string::npos) throw CommandError(what + " hold a NUL character");
        if (text.size() > max_arg_bytes)
            throw CommandError(what + " hold an argument longer than " + std::to_string(max_arg_bytes) + " bytes");
        check_placeholders(text, what);
        const bool session = text.find(session_placeholder) != std::string::npos;
        const bool prompt = text.find(prompt_placeholder) != std::string::npos;
        if (prompt && list != ArgList::prompt)
            throw CommandError(std::string(prompt_placeholder) +
                               " belongs in the first instruction arguments, not in " + what);
        if (session && list == ArgList::prompt)
            throw CommandError(std::string(session_placeholder) +
                               " belongs in the arguments or the resume arguments, not in " + what);
        has_prompt = has_prompt || prompt;
    }
    // An empty first instruction list is allowed and means the agent takes no first instruction; a
    // non-empty list must put {prompt} in at least one argument.
    if (list == ArgList::prompt && !it->empty() && !has_prompt)
        throw CommandError(what + " must hold " + std::string(prompt_placeholder) + " where the instruction goes");
    return *it;
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unlike the other fields, the colour is required. It must be '#' followed by six hex digits, and
// it is returned in lower case, so "#A0B1c2" is kept as "#a0b1c2".
std::string check_color(const Json& object, const std::string& name) {
    auto it = object.find("color");
    const std::string of = " of " + in_quotes(name);
    if (it == object.end() || it->is_null()) throw CommandError("the colour" + of + " is missing");
    if (!it->is_string()) throw CommandError("the colour" + of + " must be a text, not " + describe_json(*it));
    std::string color = *it;
    bool ok = color.size() == 7 && color[0] == '#';
    for (std::size_t i = 1; ok && i < color.size(); ++i) ok = hex_digit(color[i]);
    if (!ok) throw CommandError("the colour" + of + " must be #rrggbb in hexadecimal, not " + in_quotes(color));
    for (char& c : color)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return color;
}

// Missing and null both give an empty text; the caller's own checks then decide whether an empty
// value is allowed.
std::string text_field(const Json& object, const char* key, const std::string& what) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw CommandError(what + " must be a text, not " + describe_json(*it));
    return *it;
}

// Every key an agent object may have; any other key makes check_custom_agents refuse that agent.
constexpr std::array<std::string_view, 6> fields = {"name", "command", "args", "resume_args", "prompt_args", "color"};

}  // namespace

// Null stands for no custom agents. Every output object holds all six fields, so readers can index
// them without checking first.
Json check_custom_agents(const Json& value) {
    if (value.is_null()) return Json::array();
    if (!value.is_array()) throw CommandError("custom agents must be a list, not " + describe_json(value));
    if (value.size() > max_agents) throw CommandError("at most " + std::to_string(max_agents) + " custom agents");
    Json out = Json::array();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& agent = value[i];
        const std::string which = "custom agent " + std::to_string(i + 1);
        if (!agent.is_object()) throw CommandError(which + " must be an object, not " + describe_json(agent));
        const std::string name = text_field(agent, "name", "the name of " + which);
        // The name is checked before unknown fields and duplicates so that those errors can quote
        // it.
        check_name(name, i);
        for (const auto& item : agent.items())
            if (std::find(fields.begin(), fields.end(), item.key()) == fields.end())
                throw CommandError(in_quotes(name) + " has a field Vexlor does not know: " + in_quotes(item.key()));
        // Duplicates are found by comparing handle keys with the agents already accepted, so "My
        // Agent" and "my  agent" clash; the error names both.
        const std::string key = handle_key(name);
        for (const Json& earlier : out)
            if (handle_key(earlier["name"].get_ref<const std::string&>()) == key)
                throw CommandError("two custom agents are named " +
                                   in_quotes(earlier["name"].get_ref<const std::string&>()) + " and " +
                                   in_quotes(name) + "; their names must differ in more than case and spacing");
        const std::string command = text_field(agent, "command", "the command of " + in_quotes(name));
        check_command(command, name);
        Json checked = Json::object();
        checked["name"] = name;
        checked["command"] = command;
        // Each list is stored after its check, with an absent list stored as [].
        checked["args"] = check_args(agent, "args", ArgList::start, name);
        checked["resume_args"] = check_args(agent, "resume_args", ArgList::resume, name);
        checked["prompt_args"] = check_args(agent, "prompt_args", ArgList::prompt, name);
        checked["color"] = check_color(agent, name);
        out.push_back(std::move(checked));
    }
    return out;
}

std::vector<CliEntry> custom_agent_entries(const Json& value) {
    std::vector<CliEntry> entries;
    // Runs the checks again, so an unchecked setting throws here instead of producing entries.
    for (const Json& agent : check_custom_agents(value)) {
        CliEntry entry;
        // The user's name serves as both the provider id and the display name; check_name keeps it
        // from matching any built-in provider.
        entry.provider = agent["name"];
        entry.name = entry.provider;
        entry.command = agent["command"];
        // No version rule: a program of the user's is shown as installed when found.
        entry.probe_version = false;
        entry.prompt = agent["prompt_args"].get<std::vector<std::string>>();
        // The host's id goes wherever the user put {session}, and is there for the resume.
        entry.host_chooses_id = true;
        entry.start_args = agent["args"].get<std::vector<std::string>>();
        entry.resume_args = agent["resume_args"].get<std::vector<std::string>>();
        // custom marks the entry so that detect_clis adds "custom" and "color" to its record.
        entry.custom = true;
        entry.color = agent["color"];
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Only CommandError is caught; any other exception from reading the settings passes to the caller.
std::vector<CliEntry> kept_custom_agents(const StateFile& settings) {
    try {
        return custom_agent_entries(settings.get(custom_agents_key));
    } catch (const CommandError& e) {
        log::warning(std::string("custom agents in the settings left out: ") + e.what());
        return {};
    }
}

}  // namespace vexlor
