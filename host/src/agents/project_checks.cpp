/*
 * Reads a project's checks from the .vexlor.json file in its root folder and splits each command
 * line into a program and its arguments, without a shell. The checks_list command combines the two
 * steps. It reads the list and asks the refusal callback once whether the folder's checks may run.
 * It then reports each check either with its program and arguments or with a problem. A refusal
 * gives every check the same problem, while a line that will not split marks only itself.
 */
#include "agents/project_checks.hpp"

#include <filesystem>

#include "base/json.hpp"
#include "bridge/command_table.hpp"
#include "platform/files.hpp"

namespace vexlor {

namespace {

constexpr const char* settings_file = ".vexlor.json";

}  // namespace

std::vector<std::string> read_project_checks(const std::string& root) {
    std::string text;
    try {
        if (!read_file_if_present((std::filesystem::path(root) / settings_file).string(), text)) return {};
    } catch (const std::exception& e) {
        throw CommandError(std::string("cannot read .vexlor.json: ") + e.what());
    }
    // With exceptions turned off, bad JSON parses to a discarded value, which fails the object
    // test below with the same error as a file that holds something other than an object.
    const Json settings = Json::parse(text, nullptr, false);
    if (!settings.is_object()) throw CommandError(".vexlor.json is not a JSON object");
    if (!settings.contains("checks") || settings["checks"].is_null()) return {};
    const Json& checks = settings["checks"];
    if (!checks.is_array()) throw CommandError("checks in .vexlor.json is not a list of command lines");
    std::vector<std::string> out;
    for (const Json& check : checks) {
        if (!check.is_string())
            throw CommandError("checks in .vexlor.json holds " + describe_json(check) + ", not a command line");
        out.push_back(check.get<std::string>());
    }
    return out;
}

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    // For example, "npm test -- 'a b'" gives npm, test, -- and "a b". An empty '' still gives an
    // empty word, because in_word is set before the quote is read.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) throw CommandError("unclosed ' in the check: " + std::string(line));
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\')) ++j;
                word.push_back(line[j]);
            }
            if (j >= line.size()) throw CommandError("unclosed \" in the check: " + std::string(line));
            i = j;
        } else if (c == '\\' && i + 1 < line.size()) {
            word.push_back(line[++i]);
        } else {
            word.push_back(c);
        }
    }
    if (in_word) words.push_back(std::move(word));
    if (words.empty()) throw CommandError("a check in .vexlor.json is empty");
    return words;
}

void register_check_commands(CommandTable& table, CheckRefusal refusal) {
    table.add_async("checks_list", [refusal = std::move(refusal)](const Args& args) {
        Json out = Json::array();
        const std::string root = args.text("root");
        const std::vector<std::string> checks = read_project_checks(root);
        // The refusal callback is asked only when there are checks, and at most once per call.
        const std::optional<std::string> refused = checks.empty() || !refusal ? std::nullopt : refusal(root);
        for (const std::string& check : checks) {
            if (refused) {
                out.push_back({{"text", check}, {"problem", *refused}});
                continue;
            }
            try {
                std::vector<std::string> words = split_command_line(check);
                const std::string program = words.front();
                words.erase(words.begin());
                out.push_back({{"text", check}, {"program", program}, {"args", words}});
            } catch (const CommandError& e) {
                // A line that fails to split becomes that check's problem, so the other checks are
                // still listed.
                out.push_back({{"text", check}, {"problem", e.what()}});
            }
        }
        return out;
    });
}

}  // namespace vexlor
