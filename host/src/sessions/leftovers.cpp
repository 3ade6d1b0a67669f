/*
 * Keeps, in the KeptValues under "running", one entry per session a host started: the host's own
 * pid and start time, the group leader's pid, start time and command, a cgroup where there is one,
 * an "ended" flag and the descendants found so far. started adds an entry; note, run by
 * note_descendants on the watch thread and twice by ended, prunes descendants that have gone, adds
 * new ones and drops ended entries with nothing left. leftovers and forget_leftovers deal only
 * with entries whose host is no longer running, and register_leftover_commands exposes them as
 * commands. mutex_ keeps these steps apart.
 */
#include "sessions/leftovers.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/kept_values.hpp"
#include "base/log.hpp"
#include "bridge/command_table.hpp"
#include "platform/process_groups.hpp"
#include "platform/session_cgroup.hpp"

namespace vexlor {

namespace {

// The state key holding the list.
constexpr const char* key = "running";

// A pid counts only together with its start time, so a reused pid with another start is not taken
// for it; false when either field is missing or of the wrong type, and entries pass "group" as the
// id field.
bool same_process(const Json& who, const char* id_field = "pid") {
    if (!who.is_object() || !who[id_field].is_number_integer() || !who["start"].is_number_unsigned()) return false;
    return process_still_running(who[id_field].get<long>(), who["start"].get<std::uint64_t>());
}

// Compares the whole host value, pid and start alike.
bool of_host(const Json& entry, const Json& host) { return entry.is_object() && entry.value("host", Json()) == host; }

// Brings this host's entries up to date with the processes running now; true when it changed any.
bool note(Json& list, const Json& self, const std::vector<ProcessEntry>& processes) {
    // Anything else, including the null stored for an empty list, is left as it is.
    if (!list.is_array()) return false;
    // Parent pid to child, built once per call for the tree walk.
    std::multimap<long, const ProcessEntry*> children;
    for (const ProcessEntry& p : processes) children.emplace(p.parent, &p);
    bool changed = false;
    Json kept = Json::array();
    for (Json& entry : list) {
        // Other hosts' entries, and entries without an integer group, pass through untouched.
        if (!of_host(entry, self) || !entry["group"].is_number_integer()) {
            kept.push_back(std::move(entry));
            continue;
        }
        Json descendants = Json::array();
        std::set<std::pair<long, std::uint64_t>> known;
        for (Json& d : entry.value("descendants", Json::array())) {
            // A descendant that ended, or whose pid now has another start time, is dropped.
            if (!same_process(d)) {
                changed = true;
                continue;
            }
            known.emplace(d["pid"].get<long>(), d["start"].get<std::uint64_t>());
            descendants.push_back(std::move(d));
        }
        const long leader = entry["group"].get<long>();
        // Once ended, an entry gains no new descendants; the ones it has are only pruned.
        if (!entry.value("ended", false)) {
            std::vector<const ProcessEntry*> found;
            // Down the tree from the leader, and anything still in its group or terminal session
            // whose parent has gone.
            std::vector<long> queue{leader};
            // The leader is seen from the start, so it never becomes its own descendant; with
            // leader 100, child 120 and grandchild 130, found holds 120 and 130.
            std::set<long> seen{leader};
            while (!queue.empty()) {
                const long parent = queue.back();
                queue.pop_back();
                auto [from, to] = children.equal_range(parent);
                for (auto it = from; it != to; ++it)
                    if (seen.insert(it->second->pid).second) {
                        found.push_back(it->second);
                        queue.push_back(it->second->pid);
                    }
            }
            // A second pass adds processes sharing the leader's group or session id or sitting in
            // its cgroup, even with no parent link to it.
            const std::vector<long> held = cgroup_processes(entry.value("cgroup", std::string()));
            for (const ProcessEntry& p : processes)
                if ((p.group == leader || p.session == leader ||
                     std::find(held.begin(), held.end(), p.pid) != held.end()) &&
                    seen.insert(p.pid).second)
                    found.push_back(&p);
            for (const ProcessEntry* p : found) {
                // Already noted with the same pid and start.
                if (known.count({p->pid, p->start})) continue;
                descendants.push_back({{"pid", p->pid}, {"start", p->start}, {"command", process_command(p->pid)}});
                changed = true;
            }
        }
        // An ended entry whose noted descendants are gone and whose cgroup is empty is dropped,
        // and its cgroup removed.
        if (entry.value("ended", false) && descendants.empty() &&
            cgroup_processes(entry.value("cgroup", std::string())).empty()) {
            remove_session_cgroup(entry.value("cgroup", std::string()));
            changed = true;
            continue;
        }
        // The key is left out when empty; the destructor's wait checks for its absence.
        if (descendants.empty())
            entry.erase("descendants");
        else
            entry["descendants"] = std::move(descendants);
        kept.push_back(std::move(entry));
    }
    // An empty list is stored as null.
    list = kept.empty() ? Json(nullptr) : std::move(kept);
    return changed;
}

}  // namespace

SessionLedger::SessionLedger(KeptValues& state) : state_(state) {
    const long pid = current_process_id();
    // self_ identifies this host to later runs; the start is 0 when unknown.
    self_ = Json{{"pid", pid}, {"start", process_start_time(pid).value_or(0)}};
}

SessionLedger::~SessionLedger() {
    {
        std::lock_guard lock(watch_mutex_);
        stopping_ = true;
    }
    watch_wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    // The sessions were ended just before: once their last processes are gone (a moment after the
    // leaders), their entries and cgroups go too, rather than waiting for the next start.
    for (int attempt = 0; attempt < 20; ++attempt) {
        note_descendants();
        const Json list = state_.get(key);
        // Only entries that will clear are waited for: ended ones of this host with no descendants
        // noted.
        const bool pending =
            list.is_array() && std::any_of(list.begin(), list.end(), [this](const Json& entry) {
                // Not those with programs noted as still running: they stay.
                return of_host(entry, self_) && entry.value("ended", false) && !entry.contains("descendants");
            });
        if (!pending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::vector<Leftover> SessionLedger::leftovers() const {
    std::lock_guard lock(mutex_);
    const Json list = state_.get(key);
    std::vector<Leftover> out;
    std::set<long> listed;
    // The command as it is now: one noted before the program's exec names what started it.
    auto add = [&](long pid, std::uint64_t start, std::string noted) {
        std::string now = process_command(pid);
        // listed keeps a pid from appearing twice, whether it came as a leader, a descendant or a
        // cgroup member.
        if (listed.insert(pid).second) out.push_back({pid, start, now.empty() ? std::move(noted) : std::move(now)});
    };
    if (!list.is_array()) return out;
    for (const Json& entry : list) {
        // Entries of a host still running are skipped; one with no host value is listed.
        if (!entry.is_object() || same_process(entry.value("host", Json()))) continue;
        // The leader is listed only when not ended and its group pid still has the noted start.
        if (!entry.value("ended", false) && same_process(entry, "group"))
            add(entry["group"].get<long>(), entry["start"].get<std::uint64_t>(), entry.value("command", std::string()));
        for (const Json& d : entry.value("descendants", Json::array()))
            if (same_process(d))
                add(d["pid"].get<long>(), d["start"].get<std::uint64_t>(), d.value("command", std::string()));
        // Started after the last look, yet inside.
        for (const long pid : cgroup_processes(entry.value("cgroup", std::string())))
            if (const auto start = process_start_time(pid); start && process_still_running(pid, *start))
                add(pid, *start, {});
    }
    return out;
}

int SessionLedger::forget_leftovers(bool end) {
    // Computed before taking mutex_, since leftovers locks it itself.
    const std::vector<Leftover> programs = end ? leftovers() : std::vector<Leftover>{};
    std::lock_guard lock(mutex_);
    int ended = 0;
    for (const Leftover& program : programs)
        // A leader takes its group with it: what it started there and was not noted yet.
        if (end_group_started_at(program.pid, program.start) || end_process_started_at(program.pid, program.start))
            ++ended;
    std::vector<std::string> cgroups;
    state_.update(key, [&](Json& list) {
        if (!list.is_array()) {
            list = nullptr;
            return;
        }
        Json kept = Json::array();
        for (Json& entry : list) {
            // Entries of running hosts stay; the others are dropped and their cgroups collected to
            // remove after the update.
            if (entry.is_object() && same_process(entry.value("host", Json())))
                kept.push_back(std::move(entry));
            else if (entry.is_object() && entry.value("cgroup", Json()).is_string())
                cgroups.push_back(entry["cgroup"].get<std::string>());
        }
        list = kept.empty() ? Json(nullptr) : std::move(kept);
    });
    // Empty once the ended ones are gone, which takes the kernel a moment; one left by programs
    // the user let run stays until a later start finds it empty.
    for (int attempt = 0, attempts = end ? 20 : 1; attempt < attempts; ++attempt) {
        std::erase_if(cgroups, [](const std::string& folder) { return remove_session_cgroup(folder); });
        if (cgroups.empty() || attempt + 1 == attempts) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return ended;
}

int SessionLedger::end_leftovers() { return forget_leftovers(true); }

void SessionLedger::leave_leftovers() { forget_leftovers(false); }

void SessionLedger::started(long group, const std::string& cgroup) {
    const auto start = process_start_time(group);
    // A non-positive group, or one whose start time cannot be read, is not noted.
    if (group <= 0 || !start) return;
    std::lock_guard lock(mutex_);
    try {
        state_.update(key, [&](Json& list) {
            if (!list.is_array()) list = Json::array();
            Json entry{{"group", group}, {"start", *start}, {"host", self_}, {"command", process_command(group)}};
            if (!cgroup.empty()) entry["cgroup"] = cgroup;
            list.push_back(std::move(entry));
        });
    } catch (const std::exception& e) {
        // Not being able to note it loses only the clean-up after a crash, not the session.
        log::warning(std::string("could not note a session's processes: ") + e.what());
    }
}

void SessionLedger::ended(long group) {
    if (group <= 0) return;
    std::lock_guard lock(mutex_);
    try {
        const std::vector<ProcessEntry> processes = list_processes();
        state_.update(key, [&](Json& list) {
            // A last look for what it started, then only what of that still runs is kept.
            note(list, self_, processes);
            if (!list.is_array()) return;
            for (Json& entry : list)
                if (of_host(entry, self_) && entry.value("group", 0L) == group) entry["ended"] = true;
            note(list, self_, processes);
        });
    } catch (const std::exception&) {
    }
}

void SessionLedger::note_descendants() {
    std::lock_guard lock(mutex_);
    const std::vector<ProcessEntry> processes = list_processes();
    // Written only when something changed: this runs every second.
    Json copy = state_.get(key);
    // A dry run on a copy; the state is written only when something changed.
    if (!note(copy, self_, processes)) return;
    try {
        // note runs again on the state as it is now, not on the copy.
        state_.update(key, [&](Json& list) { note(list, self_, processes); });
    } catch (const std::exception& e) {
        log::warning(std::string("could not note a session's processes: ") + e.what());
    }
}

void SessionLedger::watch(std::chrono::milliseconds every) {
    // A second call does nothing.
    if (watcher_.joinable()) return;
    watcher_ = std::thread([this, every] {
        std::unique_lock lock(watch_mutex_);
        // wait_for returns true once stopping_ is set; each pass runs with the lock released, so
        // the destructor can set it meanwhile.
        while (!watch_wake_.wait_for(lock, every, [this] { return stopping_; })) {
            lock.unlock();
            note_descendants();
            lock.lock();
        }
    });
}

void register_leftover_commands(CommandTable& table, SessionLedger& ledger) {
    table.add("leftovers_list", [&ledger](const Args&) {
        Json programs = Json::array();
        for (const Leftover& program : ledger.leftovers())
            programs.push_back({{"pid", program.pid}, {"command", program.command}});
        return Json{{"programs", std::move(programs)}};
    });
    table.add("leftovers_end", [&ledger](const Args&) { return Json{{"ended", ledger.end_leftovers()}}; });
    table.add("leftovers_leave", [&ledger](const Args&) {
        ledger.leave_leftovers();
        return Json(nullptr);
    });
}

}  // namespace vexlor
