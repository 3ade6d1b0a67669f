#include "agents/agent_records.hpp"

#include <array>
#include <chrono>
#include <string_view>

#include "bridge/cli_catalog.hpp"
#include "agents/custom_agents.hpp"
#include "agents/launch_forms.hpp"
#include "agents/usage.hpp"
#include "base/state_store.hpp"
#include "base/kept_values.hpp"
#include "bridge/command_table.hpp"

namespace vexlor {

namespace {

constexpr const char* state_key = "agents";

enum class Kind { text, number, variables };
struct Field {
    std::string_view name;
    Kind kind;
};

// What the page may set. Anything else it sends is dropped, so a page cannot overwrite the host's
// fields nor grow the state file with stray data.
constexpr std::array<Field, 16> page_fields = {{
    {"id", Kind::text},
    {"provider", Kind::text},
    {"command", Kind::text},
    {"task", Kind::text},
    {"label", Kind::text},
    {"assignment", Kind::text},
    {"folder", Kind::text},
    {"worktree", Kind::text},
    {"branch", Kind::text},
    {"repo", Kind::text},
    {"base", Kind::text},
    {"status", Kind::text},
    {"summary", Kind::text},
    {"instance", Kind::number},
    {"created_at", Kind::number},
    // What the agent's program was started with on top of the host's environment (its worktree's
    // variables and port block), so that a resume starts it with the same.
    {"env", Kind::variables},
}};

bool variables(const Json& value) {
    if (!value.is_object()) return false;
    for (const auto& [name, text] : value.items())
        if (!text.is_string() || name.empty() || name.find('=') != std::string::npos ||
            name.find('\0') != std::string::npos)
            return false;
    return true;
}

std::string project_key(const Args& args) {
    std::string project = args.text("project");
    if (project.empty()) throw CommandError("an agent record needs its project folder");
    return project;
}

Json pick_page_fields(const Json& agent) {
    if (!agent.is_object()) throw CommandError("an agent record must be an object");
    Json out = Json::object();
    for (const Field& f : page_fields) {
        const std::string name(f.name);
        auto it = agent.find(name);
        if (it == agent.end() || it->is_null()) continue;
        const bool ok = f.kind == Kind::text     ? it->is_string()
                        : f.kind == Kind::number ? it->is_number()
                                                 : variables(*it);
        if (!ok && f.kind == Kind::variables)
            throw CommandError("agent field \"" + name + "\" must map variable names to texts");
        if (!ok)
            throw CommandError("agent field \"" + name + "\" must be " + (f.kind == Kind::text ? "text" : "a number") +
                               ", not " + describe_json(*it));
        out[name] = *it;
    }
    if (!out.contains("id") || out["id"].get<std::string>().empty()) throw CommandError("an agent record needs an id");
    if (!out.contains("provider") || out["provider"].get<std::string>().empty())
        throw CommandError("an agent record needs a provider");
    return out;
}

// The stored list for a project; anything else there (an older or damaged shape) reads as no
// agents rather than failing every command.
Json project_list(const Json& stored) {
    if (!stored.is_array()) return Json::array();
    Json out = Json::array();
    for (const Json& record : stored)
        if (record.is_object() && record.contains("id") && record["id"].is_string()) out.push_back(record);
    return out;
}

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Json AgentRecords::list(const std::string& project) const {
    std::lock_guard lock(mutex_);
    return project_list(state_.get(state_key, project));
}

Json AgentRecords::find(const std::string& project, const std::string& id) const {
    for (Json& record : list(project))
        if (record["id"] == id) return record;
    return nullptr;
}

Json AgentRecords::save(const std::string& project, const Json& agent, long long now) {
    Json fields = pick_page_fields(agent);
    std::lock_guard lock(mutex_);
    Json stored;
    // One project's list: the others are not read or written.
    state_.update(state_key, project, [&](Json& list) {
        Json records = project_list(list);
        Json* slot = nullptr;
        for (Json& record : records)
            if (record["id"] == fields["id"]) slot = &record;
        if (!slot) {
            records.push_back(Json::object());
            slot = &records.back();
            (*slot)["created_at"] = now;
        }
        // The provider decides how the session id is used; a changed provider starts a new conversation.
        if (slot->contains("provider") && (*slot)["provider"] != fields["provider"]) slot->erase("session");
        for (auto& [name, value] : fields.items()) (*slot)[name] = value;
        (*slot)["updated_at"] = now;
        stored = *slot;
        list = std::move(records);
    });
    return stored;
}

void AgentRecords::forget(const std::string& project, const std::string& id) {
    std::lock_guard lock(mutex_);
    state_.update(state_key, project, [&](Json& list) {
        Json kept = Json::array();
        for (Json& record : project_list(list))
            if (record["id"] != id) kept.push_back(std::move(record));
        list = kept.empty() ? Json(nullptr) : std::move(kept);
    });
}

void AgentRecords::update_host_fields(const std::string& project, const std::string& id, const Json& fields) {
    std::lock_guard lock(mutex_);
    bool found = false;
    state_.update(state_key, project, [&](Json& list) {
        Json records = project_list(list);
        for (Json& record : records) {
            if (record["id"] != id) continue;
            found = true;
            for (auto& [name, value] : fields.items()) {
                if (value.is_null())
                    record.erase(name);
                else
                    record[name] = value;
            }
        }
        if (found) list = std::move(records);
    });
    if (!found) throw CommandError("no agent " + id + " in " + project);
}

void register_agent_commands(CommandTable& table, AgentRecords& records, const StateFile& settings) {
    table.add("agents_list", [&records](const Args& a) { return records.list(project_key(a)); });
    table.add("agents_save",
              [&records](const Args& a) { return records.save(project_key(a), a.value("agent"), now_ms()); });
    table.add("agent_forget", [&records](const Args& a) {
        records.forget(project_key(a), a.text("id"));
        return Json(nullptr);
    });
    // The arguments to start an agent's program with: its own session resumed when asked and known,
    // else a new session whose id (where the host picks it) is remembered for the next resume.
    table.add_async("agent_launch", [&records, &settings](const Args& a) {
        const std::string project = project_key(a);
        const std::string id = a.text("id");
        const bool resume = a.has("resume") && a.flag("resume");
        const Json record = records.find(project, id);
        if (record.is_null()) throw CommandError("no agent " + id + " in " + project);
        const std::string provider = record.value("provider", "");
        std::string known = record.value("session", "");
        const long long started = record.value("started_at", 0LL);
        // Programs that name their sessions themselves: look for it in their own files the first
        // time it is needed.
        if (resume && known.empty())
            known = find_own_session(provider, record.value("folder", ""), started).value_or("");
        // A custom agent is read from the settings as they are now; a setting that no longer passes
        // the checks is reported rather than starting the program without its arguments.
        std::vector<CliEntry> custom;
        if (!find_cli(provider)) {
            try {
                custom = custom_agent_entries(settings.get(custom_agents_key));
            } catch (const CommandError& e) {
                throw CommandError(std::string("the custom agents in the settings cannot be used: ") + e.what());
            }
        }
        LaunchPlan plan = plan_launch(find_cli(provider, custom), known, resume);
        Json host_fields = Json::object();
        host_fields["session"] = plan.session.empty() ? Json(nullptr) : Json(plan.session);
        if (!plan.resumed) host_fields["started_at"] = now_ms();
        records.update_host_fields(project, id, host_fields);
        Json out = Json::object();
        out["args"] = plan.args;
        out["session"] = plan.session;
        out["resumed"] = plan.resumed;
        return out;
    });
}

}  // namespace vexlor
