/*
 * Routes named commands to their handlers, decodes their arguments against the contract, and turns
 * every result into one call of respond on the main thread. dispatch checks the name, its
 * permission and the shape of the arguments. It then calls a deferred handler directly, runs a
 * plain one at once through run, or sends an asynchronous one to the worker pool. Asynchronous
 * results come back through the main loop to deliver, which uses per-command tickets to release
 * answers in the order they were asked.
 */
#include "bridge/command_table.hpp"

#include <algorithm>
#include <limits>

#include "bridge/facilities.hpp"
#include "bridge/main_loop.hpp"
#include "base/worker_pool.hpp"

namespace vexlor {

namespace {

const Json null_json = nullptr;

}  // namespace

// Strings go through dump, so they appear quoted and escaped; sequences and maps are named by kind
// only, without their contents.
std::string describe_json(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

void Args::declared(const char* key, std::initializer_list<contract::ArgKind> kinds) const {
    // Without a spec, as for a name outside the contract, every key is allowed; an empty kinds
    // list accepts the key under any kind the contract declares.
    if (spec_ == nullptr) return;
    for (const contract::ArgSpec& arg : spec_->args) {
        if (arg.name != key) continue;
        if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), arg.kind) != kinds.end()) return;
        throw CommandError("command " + std::string(command_) + " reads `" + key +
                           "` as another kind than contract/host-page.json gives it");
    }
    throw CommandError("command " + std::string(command_) + " reads `" + key +
                       "`, which contract/host-page.json does not give it");
}

const Json& Args::require(const char* key, std::initializer_list<contract::ArgKind> kinds) const {
    declared(key, kinds);
    // A null args value has no keys, so every required key is reported missing.
    if (object_.is_object()) {
        auto it = object_.find(key);
        if (it != object_.end()) return *it;
    }
    fail(key, "command " + std::string(command_) + " missing required key " + key);
}

void Args::fail(const char* key, const std::string& reason) const {
    throw CommandError("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                       "`: " + reason);
}

const Json& Args::value(const char* key) const {
    return require(key, {contract::ArgKind::any, contract::ArgKind::string_map});
}

std::string Args::text(const char* key) const {
    const Json& v = require(key, {contract::ArgKind::string, contract::ArgKind::choice});
    if (!v.is_string()) fail(key, "invalid type: " + describe_json(v) + ", expected a string");
    return v.get<std::string>();
}

bool Args::flag(const char* key) const {
    const Json& v = require(key, {contract::ArgKind::boolean});
    if (!v.is_boolean()) fail(key, "invalid type: " + describe_json(v) + ", expected a boolean");
    return v.get<bool>();
}

std::vector<std::string> Args::texts(const char* key) const {
    const Json& v = require(key, {contract::ArgKind::texts});
    if (!v.is_array()) fail(key, "invalid type: " + describe_json(v) + ", expected a sequence");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& item : v) {
        if (!item.is_string()) fail(key, "invalid type: " + describe_json(item) + ", expected a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::uint16_t Args::count(const char* key) const {
    const Json& v = require(key, {contract::ArgKind::count});
    // Example: 70000 exceeds 65535 and -1 is negative, and both fail as "invalid value"; 3.0 is a
    // floating point number and fails as "invalid type".
    if (v.is_number_unsigned() || v.is_number_integer()) {
        if (v.is_number_integer() && v.get<std::int64_t>() < 0)
            fail(key, "invalid value: " + describe_json(v) + ", expected u16");
        if (v.get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max())
            fail(key, "invalid value: " + describe_json(v) + ", expected u16");
        return static_cast<std::uint16_t>(v.get<std::uint64_t>());
    }
    fail(key, "invalid type: " + describe_json(v) + ", expected u16");
}

std::uint64_t Args::whole(const char* key) const {
    const Json& v = require(key, {contract::ArgKind::whole});
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        if (v.get<std::int64_t>() < 0) fail(key, "invalid value: " + describe_json(v) + ", expected u64");
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    }
    fail(key, "invalid type: " + describe_json(v) + ", expected u64");
}

bool Args::has(const char* key) const {
    // Even with no kinds to check, a key the contract does not declare still throws; a key present
    // as null counts as absent.
    declared(key, {});
    if (!object_.is_object()) return false;
    auto it = object_.find(key);
    return it != object_.end() && !it->is_null();
}

void CommandTable::add(std::string name, Handler handler) {
    const contract::CommandSpec* spec = contract::find_command(name);
    // insert_or_assign lets a later registration replace an earlier one; spec is null for a name
    // the contract lacks.
    entries_.insert_or_assign(std::move(name), Entry{std::move(handler), false, {}, spec});
}

void CommandTable::add_async(std::string name, Handler handler) {
    const contract::CommandSpec* spec = contract::find_command(name);
    entries_.insert_or_assign(std::move(name), Entry{std::move(handler), true, {}, spec});
}

void CommandTable::add_deferred(std::string name, DeferredHandler handler) {
    const contract::CommandSpec* spec = contract::find_command(name);
    entries_.insert_or_assign(std::move(name), Entry{nullptr, false, std::move(handler), spec});
}

// Because it goes through add, a replaced entry becomes a plain synchronous one, whatever it was
// before.
void CommandTable::replace(std::string name, Handler handler) { add(std::move(name), std::move(handler)); }

Outcome CommandTable::run(const Entry& entry, const std::string& name, const Json& args) {
    // The one place where a command's exceptions become error texts.
    try {
        // Decoding inside the try turns a missing or mistyped key into a failure outcome, the same
        // way a handler's own error is treated.
        Args decoded(args.is_null() ? null_json : args, name, entry.spec);
        return Outcome::success(entry.handler(decoded));
    } catch (const CommandError& e) {
        return Outcome::failure(e.what());
    } catch (const std::exception& e) {
        return Outcome::failure(e.what());
    }
}

void CommandTable::dispatch(const std::string& name, const Json& args, Respond respond) {
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        respond(Outcome::failure("command " + name + " not found"));
        return;
    }
    // Only dotted names, the facility operations, are checked against the permission list; host
    // commands skip it.
    if (name.find('.') != std::string::npos && !facility_permitted(name)) {
        respond(Outcome::failure(name + " not allowed"));
        return;
    }
    // Null is accepted and means no arguments; any other non-object, such as an array, is refused
    // before any handler sees it.
    if (!args.is_null() && !args.is_object()) {
        respond(Outcome::failure("invalid args for command `" + name + "`: expected a JSON object"));
        return;
    }
    const Entry& entry = it->second;
    if (entry.deferred) {
        // Catches what a deferred handler throws before it keeps respond, which is the only time
        // DeferredHandler may throw.
        try {
            entry.deferred(Args(args.is_null() ? null_json : args, name, entry.spec), respond);
        } catch (const std::exception& e) {
            respond(Outcome::failure(e.what()));
        }
        return;
    }
    if (!entry.async) {
        respond(run(entry, name, args));
        return;
    }
    // Tickets are counted per command name on the main thread: the first asynchronous request of a
    // name gets 0, the next gets 1, and so on.
    const std::uint64_t ticket = lanes_[name].asked++;
    // The task holds its own copies of the entry, name and args, so the worker does not reach into
    // entries_ or the caller's JSON while the main thread goes on.
    pool_.submit([this, entry, name, args, ticket, respond = std::move(respond)]() mutable {
        Outcome outcome = run(entry, name, args);
        // The outcome goes back to the main thread, where lanes_ is touched and respond must run.
        loop_.post([this, name, ticket, respond = std::move(respond), outcome = std::move(outcome)]() mutable {
            deliver(name, ticket, std::move(respond), std::move(outcome));
        });
    });
}

void CommandTable::deliver(const std::string& name, std::uint64_t ticket, Respond respond, Outcome outcome) {
    Lane& lane = lanes_[name];
    lane.ready.emplace(ticket, std::make_pair(std::move(respond), std::move(outcome)));
    // Example: tickets 0 and 1 are asked, and 1 finishes first and waits in ready. When 0 arrives,
    // both go out, 0 then 1.
    while (!lane.ready.empty() && lane.ready.begin()->first == lane.answered) {
        auto next = std::move(lane.ready.begin()->second);
        // The lane is erased and counted before respond is called, so it is consistent while the
        // callback runs.
        lane.ready.erase(lane.ready.begin());
        ++lane.answered;
        next.first(std::move(next.second));
    }
}

}  // namespace vexlor
