#include "sessions/session_registry.hpp"

#include <system_error>

#include "platform/locator.hpp"
#include "bridge/command_table.hpp"
#include "bridge/event_sink.hpp"
#include "base/fatal.hpp"
#include "platform/files.hpp"
#include "sessions/session_output.hpp"

namespace vexlor {

namespace {

constexpr const char* not_running = "session is not running";

template <typename F>
std::thread start_thread(F&& body) {
    try {
        return std::thread(std::forward<F>(body));
    } catch (const std::system_error& e) {
        fatal(std::string("could not start a session thread: ") + e.what());
    }
}

}  // namespace

SessionRegistry::SessionRegistry(EventSink& events) : events_(events) {}

SessionRegistry::~SessionRegistry() {
    kill_all();
    for (Threads& t : threads_) t.watcher.join();
    // Every program has ended; a pump still running waits on a descendant that left the group.
    for (Threads& t : threads_) {
        t.output->stop();
        t.pump.join();
    }
}

void SessionRegistry::release(Entry& entry) {
    entry.output->release();
    entry.console.reset();
}

void SessionRegistry::spawn(const std::string& id, const std::string& program, std::vector<std::string> args,
                            const std::string& cwd, std::uint16_t cols, std::uint16_t rows) {
    join_finished();
    if (running(id)) throw CommandError("session " + id + " is already running");
    const std::optional<std::string> path = locate(program);
    if (!path) throw CommandError("`" + program + "` was not found on PATH");
    // Through the platform layer: Windows must get the path as UTF-16, not in its ANSI code page.
    if (cwd.empty() || !is_folder(cwd)) throw CommandError("folder does not exist: " + cwd);

    LaunchForm form = launch_form(*path, std::move(args));
    PtyLaunch launch{std::move(form.program), std::move(form.args), cwd, cols, rows};
    auto started = start_pty(launch);
    if (auto* failure = std::get_if<PtyStartFailure>(&started)) {
        switch (failure->stage) {
        case PtyStartFailure::Stage::open: throw CommandError("could not open a terminal: " + failure->text);
        case PtyStartFailure::Stage::start: throw CommandError("could not start " + program + ": " + failure->text);
        case PtyStartFailure::Stage::attach: throw CommandError(failure->text);
        }
    }
    PtyParts parts = std::move(std::get<PtyParts>(started));
    auto output = std::make_shared<SessionOutput>(std::move(parts.reader));
    {
        std::lock_guard lock(mutex_);
        Entry& slot = sessions_[id];
        if (slot.console) release(slot);
        slot = Entry{std::move(parts.console), parts.process, output};
    }

    Threads t;
    t.output = output;
    t.finished = std::make_shared<std::atomic<int>>(0);
    t.pump = start_thread([this, id, output, finished = t.finished] {
        output->pump(id, events_);
        ++*finished;
    });
    t.watcher = start_thread([this, id, process = std::move(parts.process), finished = t.finished]() mutable {
        watch(id, std::move(process));
        ++*finished;
    });
    threads_.push_back(std::move(t));
}

void SessionRegistry::watch(const std::string& id, std::shared_ptr<PtyProcess> process) {
    const std::optional<std::uint32_t> code = process->wait();
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        // Only this session's own entry: a later session may have taken the id after kill-all.
        if (it != sessions_.end() && it->second.process == process) {
            release(it->second);
            sessions_.erase(it);
        }
    }
    // Out of the registry, so no kill can reach a process that reuses the id.
    process->reap();
    Json payload = Json::object();
    payload["id"] = id;
    payload["code"] = code ? Json(*code) : Json(nullptr);
    events_.emit("pty-exit", std::move(payload));
}

void SessionRegistry::write(const std::string& id, const std::string& data) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw CommandError(not_running);
    SessionOutput::Writing writing(*it->second.output);
    if (std::string error = it->second.console->write(data); !error.empty()) throw CommandError(error);
}

void SessionRegistry::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw CommandError(not_running);
    if (std::string error = it->second.console->resize(cols, rows); !error.empty()) throw CommandError(error);
}

void SessionRegistry::kill(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    if (std::string error = it->second.process->kill(); !error.empty()) throw CommandError(error);
}

void SessionRegistry::kill_all() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : sessions_) {
            entry.process->kill();
            release(entry);
        }
        sessions_.clear();
    }
    join_finished();
}

void SessionRegistry::ack(const std::string& id, std::uint64_t units) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second.output->ack(units);
}

bool SessionRegistry::running(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return sessions_.count(id) != 0;
}

void SessionRegistry::join_finished() {
    std::erase_if(threads_, [](Threads& t) {
        if (t.finished->load() < 2) return false;
        t.pump.join();
        t.watcher.join();
        return true;
    });
}

void register_pty_commands(CommandTable& table, SessionRegistry& state) {
    table.add("pty_spawn", [&state](const Args& a) {
        auto id = a.text("id");
        auto program = a.text("program");
        auto args = a.texts("args");
        auto cwd = a.text("cwd");
        const auto cols = a.count("cols");
        const auto rows = a.count("rows");
        state.spawn(id, program, std::move(args), cwd, cols, rows);
        return Json(nullptr);
    });
    table.add("pty_write", [&state](const Args& a) {
        auto id = a.text("id");
        state.write(id, a.text("data"));
        return Json(nullptr);
    });
    table.add("pty_resize", [&state](const Args& a) {
        auto id = a.text("id");
        const auto cols = a.count("cols");
        const auto rows = a.count("rows");
        state.resize(id, cols, rows);
        return Json(nullptr);
    });
    table.add("pty_kill", [&state](const Args& a) {
        state.kill(a.text("id"));
        return Json(nullptr);
    });
    table.add("pty_kill_all", [&state](const Args&) {
        state.kill_all();
        return Json(nullptr);
    });
    table.add("pty_ack", [&state](const Args& a) {
        auto id = a.text("id");
        state.ack(id, a.whole("count"));
        return Json(nullptr);
    });
}

}  // namespace vexlor
