/*
 * Looks for each agent CLI on PATH and, for tools with a version rule, runs it with --version to
 * report what is installed. probe_tool builds one record per tool from locate and run_process, and
 * version_line picks the version text out of the output. detect_clis gathers records for the
 * catalog and then for the custom agents, passing each version through catalog_version.
 * register_cli_commands makes this available as the detect_clis command.
 */
#include "agents/detect.hpp"

#include "bridge/cli_catalog.hpp"
#include "agents/custom_agents.hpp"

#include "platform/locator.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"

namespace vexlor {

std::optional<std::string> version_line(std::string_view output) {
    if (output.empty()) return std::nullopt;
    // Only the first line counts, and a CRLF ending loses its '\r', so "tool 1.2\r\nnotes" gives
    // "tool 1.2".
    std::string_view line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = trim_unicode_space(line);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

Json probe_tool(const std::string& provider, const std::string& command, bool ask_version) {
    Json record = Json::object();
    record["provider"] = provider;
    record["command"] = command;
    const std::optional<std::string> path = locate(command);
    record["installed"] = path.has_value();
    record["path"] = path ? Json(*path) : Json(nullptr);
    record["version"] = nullptr;
    if (!path || !ask_version) return record;

    const LaunchForm form = launch_form(*path, {"--version"});
    ProcessRequest request;
    request.program = form.program;
    request.args = form.args;
    // Only standard output is read, so a tool that prints its version on standard error reports
    // none.
    request.capture_stderr = false;
    request.time_limit = version_probe_limit;
    const ProcessResult result = run_process(request);
    // The exit status is not looked at: a tool that prints its version and fails still has one.
    if (result.started && !result.timed_out)
        if (auto version = version_line(result.out)) record["version"] = *version;
    return record;
}

Json detect_clis(std::span<const CliEntry> custom) {
    Json records = Json::array();
    // Any exception while probing drops every record, not only the failing one, and the command
    // then answers with an empty list.
    try {
        auto add = [&records](const CliEntry& entry) {
            Json record = probe_tool(entry.provider, entry.command, entry.probe_version);
            if (record["version"].is_string())
                record["version"] = catalog_version(entry, record["version"].get_ref<const std::string&>());
            if (!entry.custom || !entry.prompt.empty()) record["prompt"] = entry.prompt;
            if (entry.custom) {
                record["custom"] = true;
                record["color"] = entry.color;
            }
            records.push_back(std::move(record));
        };
        for (const CliEntry& entry : cli_catalog()) add(entry);
        for (const CliEntry& entry : custom) add(entry);
    } catch (const std::exception&) {
        return Json::array();
    }
    return records;
}

void register_cli_commands(CommandTable& table, const StateFile& settings) {
    // The custom agents are read from settings on each call, so edits show up without a restart.
    // settings is held by reference and must outlive the table.
    table.add_async("detect_clis", [&settings](const Args&) { return detect_clis(kept_custom_agents(settings)); });
}

}  // namespace vexlor
