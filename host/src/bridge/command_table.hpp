#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "bridge/contract.hpp"

namespace vexlor {

class MainLoop;
class WorkerPool;

// The one error type a command throws; its text reaches the page verbatim.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

// Decodes a command's arguments one key at a time, in the order the command asks for them, so
// that the first missing or mistyped key is the one reported. A command of the contract may read
// only the arguments the contract gives it, as the kind it gives: a handler that drifts from the
// contract fails on its first call instead of answering a page that sends something else.
class Args {
public:
    Args(const Json& object, std::string_view command) : Args(object, command, contract::find_command(command)) {}
    // With the command's entry already looked up (the table does so once, when it is added).
    Args(const Json& object, std::string_view command, const contract::CommandSpec* spec)
        : object_(object), command_(command), spec_(spec) {}

    std::string text(const char* key) const;
    bool flag(const char* key) const;
    std::vector<std::string> texts(const char* key) const;
    std::uint16_t count(const char* key) const;  // a whole number 0..65535
    std::uint64_t whole(const char* key) const;  // any non-negative whole number
    bool has(const char* key) const;             // present and not null
    const Json& value(const char* key) const;    // present, of any type

private:
    const Json& require(const char* key, std::initializer_list<contract::ArgKind> kinds) const;
    void declared(const char* key, std::initializer_list<contract::ArgKind> kinds) const;
    [[noreturn]] void fail(const char* key, const std::string& reason) const;

    const Json& object_;
    std::string_view command_;
    const contract::CommandSpec* spec_;  // null for a name outside the contract (a test's own)
};

// How the decoder names a JSON value in its complaints ("string \"x\"", "integer `70000`").
std::string describe_json(const Json& value);

// One answer: a value, or an error text.
struct Outcome {
    bool ok = true;
    Json value;         // when ok
    std::string error;  // when not

    static Outcome success(Json v) { return {true, std::move(v), {}}; }
    static Outcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// JSON text for the page. Invalid UTF-8 from a program, a file or git is replaced rather than
// thrown on: one bad byte must not lose an answer or an event.
inline std::string dump_for_page(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

using Respond = std::function<void(Outcome)>;
using Handler = std::function<Json(const Args&)>;
// Answers later, on the main thread, by calling respond exactly once (a native dialog waiting for
// the user). It may throw only before it has kept respond.
using DeferredHandler = std::function<void(const Args&, Respond)>;

// Names in the table: the host commands, and the window shell's facility operations under dotted
// names ("window.minimize"), which must also be on the permission list to run.
class CommandTable {
public:
    CommandTable(MainLoop& loop, WorkerPool& pool) : loop_(loop), pool_(pool) {}

    // Runs on the main thread, inside the request.
    void add(std::string name, Handler handler);
    // Runs on the worker pool; its answer is delivered on the main thread, after the answers of
    // the same command asked before it: a stale listing or status never lands after a fresh one.
    void add_async(std::string name, Handler handler);
    // Runs on the main thread and answers whenever it is ready.
    void add_deferred(std::string name, DeferredHandler handler);
    // Replaces an entry of the same name (a shell registering its own facility).
    void replace(std::string name, Handler handler);

    bool contains(const std::string& name) const { return entries_.count(name) != 0; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [name, entry] : entries_) out.push_back(name);
        return out;
    }

    // Call on the main thread. respond is called exactly once, on the main thread.
    void dispatch(const std::string& name, const Json& args, Respond respond);

private:
    struct Entry {
        Handler handler;
        bool async = false;
        DeferredHandler deferred;
        const contract::CommandSpec* spec = nullptr;  // its contract entry, looked up once
    };
    static Outcome run(const Entry& entry, const std::string& name, const Json& args);

    // The answers of one asynchronous command, held until those asked earlier are out.
    struct Lane {
        std::uint64_t asked = 0;
        std::uint64_t answered = 0;
        std::map<std::uint64_t, std::pair<Respond, Outcome>> ready;
    };
    void deliver(const std::string& name, std::uint64_t ticket, Respond respond, Outcome outcome);

    MainLoop& loop_;
    WorkerPool& pool_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::map<std::string, Lane, std::less<>> lanes_;  // touched on the main thread only
};

}  // namespace vexlor
