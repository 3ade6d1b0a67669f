/*
 * Keeps the running terminal sessions by id and carries out the pty_* commands on them. spawn()
 * finds the program, adds agent hooks, may wrap it in sh for setup commands, starts it on a
 * terminal, and stores an Entry holding its console, process, SessionOutput and SessionStatus
 * under mutex_. Each session then gets two threads: a pump that sends output and answers terminal
 * queries, and a watcher that waits for the exit, removes the entry and emits "pty-exit". A ticker
 * thread ticks every live status each summary_interval. Both threads bump a shared counter when
 * done, and join_finished() joins a session's pair only once it reaches 2.
 */
#include "sessions/session_registry.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/locator.hpp"
#include "bridge/command_table.hpp"
#include "bridge/event_sink.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "platform/files.hpp"
#include "platform/process_groups.hpp"
#include "platform/session_cgroup.hpp"
#include "base/user_shell.hpp"
#include "sessions/setup_script.hpp"
#include "sessions/scrollback.hpp"
#include "sessions/session_output.hpp"
#include "sessions/agent_hooks.hpp"
#include "sessions/hook_channel.hpp"
#include "sessions/session_status.hpp"

namespace vexlor {

namespace {

// Thrown by write and resize for an id with no entry.
constexpr const char* not_running = "session is not running";

// A file written for a session's start, gone with the session; one already gone is no matter.
void discard(const std::string& file) {
    // The error_code overload reports failure in ignored instead of throwing.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

template <typename F>
std::thread start_thread(F&& body) {
    // A thread that cannot be created is handed to fatal rather than thrown back to the command
    // that asked for it.
    try {
        return std::thread(std::forward<F>(body));
    } catch (const std::system_error& e) {
        fatal(std::string("could not start a session thread: ") + e.what());
    }
}

}  // namespace

SessionRegistry::SessionRegistry(EventSink& events) : events_(events) {
    // Hook events from agents are routed to take_hook, which applies them only to sessions still
    // in the registry.
    hooks_ = std::make_unique<HookChannel>(
        [this](const std::string& id, const std::string& agent, const Json& event) { take_hook(id, agent, event); });
    ticker_ = start_thread([this] {
        std::unique_lock lock(ticker_mutex_);
        // wait_for returns true only once ticker_stop_ is set; each timeout instead ticks with the
        // lock released, so the destructor can still set the flag meanwhile.
        while (!ticker_wake_.wait_for(lock, summary_interval, [this] { return ticker_stop_; })) {
            lock.unlock();
            tick_statuses();
            lock.lock();
        }
    });
}

SessionRegistry::~SessionRegistry() {
    {
        std::lock_guard lock(ticker_mutex_);
        ticker_stop_ = true;
    }
    ticker_wake_.notify_all();
    ticker_.join();
    kill_all();
    for (Threads& t : threads_) t.watcher.join();
    // Every program has ended; a pump still running waits on a descendant that left the group.
    for (Threads& t : threads_) {
        if (auto output = t.output.lock()) output->stop();
        t.pump.join();
    }
}

void SessionRegistry::release(Entry& entry) {
    // The pump may now drain without acknowledgements. It holds the console only through a weak
    // pointer, so once the entry lets go its query answers stop reaching the terminal.
    entry.output->release();
    entry.console.reset();
}

void SessionRegistry::spawn(const std::string& id, const std::string& program, std::vector<std::string> args,
                            const std::string& cwd, std::uint16_t cols, std::uint16_t rows,
                            std::vector<std::pair<std::string, std::string>> env, const std::vector<std::string>& setup,
                            const std::string& keep, const std::string& agent) {
    // Joins the threads of sessions that have ended before adding more, so threads_ does not keep
    // growing.
    join_finished();
    if (running(id)) throw CommandError("session " + id + " is already running");
    const std::optional<std::string> path = locate(program);
    if (!path) throw CommandError("`" + program + "` was not found on PATH");
    // Through the platform layer: Windows must get the path as UTF-16, not in its ANSI code page.
    if (cwd.empty() || !is_folder(cwd)) throw CommandError("folder does not exist: " + cwd);

    HookLaunch hooked;
    // With a broken hook channel the program starts with its arguments unchanged and gets no hook
    // env or files.
    if (hooks_->error().empty()) {
        HookSetup hook_setup{hooks_->program(), hooks_->socket_path(), hooks_->enroll(id), id,
                             hooks_->folder() + "/settings-" + std::to_string(++launches_) + ".json"};
        hooked = add_hooks(program, std::move(args), hook_setup);
    } else {
        hooked.args = std::move(args);
    }
    for (const std::string& entry : hooked.env) {
        // Splits hook env entries at the first '=': "A=b=c" gives A and "b=c", and an entry with
        // no '=' becomes a name with an empty value.
        const std::size_t eq = entry.find('=');
        env.emplace_back(entry.substr(0, eq), eq == std::string::npos ? std::string() : entry.substr(eq + 1));
    }
    LaunchForm form = launch_form(*path, std::move(hooked.args));
    // Setup commands run through sh, which then starts the program with its launch arguments.
    if (!setup.empty()) {
        const std::optional<std::string> sh = locate("sh");
        if (!sh) throw CommandError("`sh` was not found on PATH to run the setup commands");
        form.args = setup_then_run_args(user_shell(), setup, form.program, form.args);
        form.program = *sh;
    }
    PtyLaunch launch{std::move(form.program), std::move(form.args), cwd, cols, rows, std::move(env), {}};
    if (group_hook_) {
        // Shared by every registry, so cgroup names stay distinct within this host process; a
        // cgroup that cannot be made leaves the name empty.
        static std::atomic<unsigned> made{0};
        launch.cgroup =
            make_session_cgroup("vexlor-" + std::to_string(current_process_id()) + "-" + std::to_string(++made))
                .value_or("");
    }
    auto started = start_pty(launch);
    if (auto* failure = std::get_if<PtyStartFailure>(&started)) {
        // A failed start leaves no hook files or cgroup behind before the error is thrown, and the
        // message depends on the stage that failed.
        for (const std::string& file : hooked.files) discard(file);
        remove_session_cgroup(launch.cgroup);
        switch (failure->stage) {
        case PtyStartFailure::Stage::open: throw CommandError("could not open a terminal: " + failure->text);
        case PtyStartFailure::Stage::start: throw CommandError("could not start " + program + ": " + failure->text);
        case PtyStartFailure::Stage::attach: throw CommandError(failure->text);
        }
    }
    PtyParts parts = std::move(std::get<PtyParts>(started));
    // Called with true once the process is running; watch() calls it with false after the process
    // exits.
    if (group_hook_) group_hook_(parts.process->group(), launch.cgroup, true);
    auto output = std::make_shared<SessionOutput>(std::move(parts.reader));
    // Output is kept under keep, not under the session id, so a later session given the same key
    // shows this run's output and continues the same file.
    if (scrollback_ && !keep.empty()) {
        output->seed(scrollback_->read(keep));
        output->tap([scrollback = scrollback_, keep](const std::string& text) { scrollback->append(keep, text); });
    }
    auto status =
        std::make_shared<SessionStatus>(id, events_, std::max(cols, min_pty_cols), std::max(rows, min_pty_rows));
    std::weak_ptr<PtyConsole> console;
    {
        std::lock_guard lock(mutex_);
        Entry& slot = sessions_[id];
        // Any entry still under this id is released before it is overwritten, so its pump is not
        // left paused. statuses_ is never erased, so summary() still answers after the session
        // ends.
        if (slot.console) release(slot);
        slot = Entry{std::move(parts.console),    parts.process, output, status, agent, std::max(cols, min_pty_cols),
                     std::max(rows, min_pty_rows)};
        console = slot.console;
        statuses_[id] = status;
    }

    Threads t;
    t.output = output;
    // Each of the two threads adds 1 when it is done; join_finished() joins both threads only at
    // 2.
    t.finished = std::make_shared<std::atomic<int>>(0);
    // Set by the pump once its output has ended; the watcher polls it before reporting the exit.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    t.pump = start_thread([this, id, output, status, console, drained, finished = t.finished] {
        output->pump(id, events_, [&status, &console, &id](std::string_view bytes) {
            // Answered here, as asked, whether or not a page shows the session.
            const std::string answers = status->output(bytes);
            if (answers.empty()) return;
            if (auto c = console.lock(); c && !c->answer(answers))
                log::warning("session " + id + " takes no input; a terminal query of its program went unanswered");
        });
        // Runs after the pump loop has ended, whether the output ran out or stop() was called.
        status->finish();
        drained->store(true);
        ++*finished;
    });
    t.watcher = start_thread([this, id, status, files = std::move(hooked.files), process = std::move(parts.process),
                              cgroup = launch.cgroup, drained, finished = t.finished]() mutable {
        watch(id, std::move(process), cgroup, *drained, *status, files);
        ++*finished;
    });
    threads_.push_back(std::move(t));
}

void SessionRegistry::watch(const std::string& id, std::shared_ptr<PtyProcess> process, const std::string& cgroup,
                            const std::atomic<bool>& drained, SessionStatus& status,
                            const std::vector<std::string>& files) {
    // The code is optional: an exit reported with no code is sent to the page as null.
    const std::optional<std::uint32_t> code = process->wait();
    // What the program printed last reaches the page before its end does; a program it left
    // holding the terminal open keeps the output going, so the wait is bounded.
    for (int i = 0; i < 200 && !drained.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (group_hook_) group_hook_(process->group(), cgroup, false);
    status.exited(code);
    for (const std::string& file : files) discard(file);
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        // Only this session's own entry: a later session may have taken the id after kill-all.
        if (it != sessions_.end() && it->second.process == process) {
            release(it->second);
            sessions_.erase(it);
            hooks_->forget(id);
        }
    }
    // Out of the registry, so no kill can reach a process that reuses the id.
    process->reap();
    Json payload = Json::object();
    payload["id"] = id;
    payload["code"] = code ? Json(*code) : Json(nullptr);
    events_.emit(contract::event::pty_exit, std::move(payload));
}

void SessionRegistry::write(const std::string& id, const std::string& data) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw CommandError(not_running);
    // Held while the console is written, so a paused pump reads again and the program can keep
    // taking input.
    SessionOutput::Writing writing(*it->second.output);
    if (std::string error = it->second.console->write(data); !error.empty()) throw CommandError(error);
    // The status is told only of input that was written without error.
    it->second.status->input(data);
}

void SessionRegistry::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw CommandError(not_running);
    // The sizes are stored, clamped to the minimums, only after the console accepted the resize.
    if (std::string error = it->second.console->resize(cols, rows); !error.empty()) throw CommandError(error);
    it->second.cols = std::max(cols, min_pty_cols);
    it->second.rows = std::max(rows, min_pty_rows);
    it->second.status->resize(it->second.cols, it->second.rows);
}

void SessionRegistry::kill(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    // Kill only asks the process to end; the entry stays until the watcher sees the exit. An
    // unknown id is ignored.
    if (std::string error = it->second.process->kill(); !error.empty()) throw CommandError(error);
}

void SessionRegistry::kill_all() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : sessions_) {
            // Each entry is released and the map emptied here, so every watcher later finds no
            // entry of its own and only reaps and reports.
            entry.process->kill();
            release(entry);
        }
        sessions_.clear();
    }
    // Runs after mutex_ is released.
    join_finished();
}

void SessionRegistry::attach(const std::string& token) {
    Json list = Json::array();
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : sessions_) {
            // Everything is done under mutex_, so no session starts or leaves while the list is
            // built, and every replay is emitted before "pty-attached".
            entry.output->restart_flow();
            entry.output->replay(id, token, events_);
            Json session = entry.status->snapshot();
            session["id"] = id;
            session["agent"] = entry.agent;
            session["cols"] = entry.cols;
            session["rows"] = entry.rows;
            list.push_back(std::move(session));
        }
    }
    Json payload = Json::object();
    payload["token"] = token;
    payload["sessions"] = std::move(list);
    events_.emit(contract::event::pty_attached, std::move(payload));
}

void SessionRegistry::ack(const std::string& id, std::uint64_t units) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    // Acknowledgements for a session already gone are dropped.
    if (it != sessions_.end()) it->second.output->ack(units);
}

bool SessionRegistry::running(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return sessions_.count(id) != 0;
}

Json SessionRegistry::summary(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = statuses_.find(id);
    // Reads statuses_, which keeps ended sessions, so only an id never spawned throws.
    if (it == statuses_.end()) throw CommandError("no session " + id);
    return it->second->snapshot();
}

void SessionRegistry::set_hook_program(const std::string& program) { hooks_->set_program(program); }

void SessionRegistry::take_hook(const std::string& id, const std::string& agent, const Json& event) {
    // The report is read outside the lock; only the status pointer is taken under it, and a report
    // without a status changes nothing.
    const HookReport report = read_hook(agent, event);
    std::shared_ptr<SessionStatus> target;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        target = it->second.status;
    }
    if (report.status) target->hook(*report.status, report.message);
}

void SessionRegistry::tick_statuses() {
    std::vector<std::shared_ptr<SessionStatus>> live;
    {
        std::lock_guard lock(mutex_);
        // Statuses are copied under the lock and ticked outside it, so a slow tick never holds up
        // commands.
        for (const auto& [id, entry] : sessions_) live.push_back(entry.status);
    }
    for (const auto& status : live) status->tick();
}

void SessionRegistry::join_finished() {
    std::erase_if(threads_, [](Threads& t) {
        // Only sessions whose two threads have both finished are joined and removed.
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
        std::vector<std::pair<std::string, std::string>> env;
        if (a.has("env")) {
            const Json& vars = a.value("env");
            // env must be an object of strings, with names that are non-empty and hold neither '='
            // nor NUL.
            if (!vars.is_object()) throw CommandError("env must be an object of texts");
            for (const auto& [name, value] : vars.items()) {
                if (!value.is_string()) throw CommandError("env has " + describe_json(value) + " for " + name);
                if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos)
                    throw CommandError("env has the name \"" + name + "\", which no variable can have");
                env.emplace_back(name, value.get<std::string>());
            }
        }
        const std::vector<std::string> setup = a.has("setup") ? a.texts("setup") : std::vector<std::string>{};
        const std::string keep = a.has("keep") ? a.text("keep") : std::string();
        // keep is checked here, before anything is started, by the same rule Scrollback applies to
        // its keys.
        if (!keep.empty() && !Scrollback::usable_key(keep)) throw CommandError("not a usable key for kept output");
        const std::string agent = a.has("agent") ? a.text("agent") : std::string();
        state.spawn(id, program, std::move(args), cwd, cols, rows, std::move(env), setup, keep, agent);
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
    table.add("pty_attach", [&state](const Args& a) {
        state.attach(a.text("token"));
        return Json(nullptr);
    });
    table.add("pty_kill_all", [&state](const Args&) {
        state.kill_all();
        return Json(nullptr);
    });
    table.add("pty_summary", [&state](const Args& a) { return state.summary(a.text("id")); });
    table.add("pty_ack", [&state](const Args& a) {
        auto id = a.text("id");
        state.ack(id, a.whole("count"));
        return Json(nullptr);
    });
}

}  // namespace vexlor
