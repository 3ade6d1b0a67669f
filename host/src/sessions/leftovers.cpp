#include "sessions/leftovers.hpp"

#include "base/state_store.hpp"
#include "platform/process_groups.hpp"

namespace vexlor {

namespace {

constexpr const char* key = "running";

bool alive(const Json& who) {
    if (!who.is_object() || !who["pid"].is_number_integer() || !who["start"].is_number_unsigned()) return false;
    const auto start = process_start_time(who["pid"].get<long>());
    return start && *start == who["start"].get<std::uint64_t>();
}

}  // namespace

SessionLedger::SessionLedger(StateFile& state) : state_(state) {
    const long pid = current_process_id();
    self_ = Json{{"pid", pid}, {"start", process_start_time(pid).value_or(0)}};
}

int SessionLedger::end_leftovers() {
    std::lock_guard lock(mutex_);
    int ended = 0;
    state_.update(key, [&](Json& list) {
        if (!list.is_array()) list = Json::array();
        Json kept = Json::array();
        for (const Json& entry : list) {
            if (!entry.is_object()) continue;
            if (alive(entry.value("host", Json()))) {
                kept.push_back(entry);
                continue;
            }
            const Json& group = entry.value("group", Json());
            const Json& start = entry.value("start", Json());
            if (group.is_number_integer() && start.is_number_unsigned() &&
                end_group_started_at(group.get<long>(), start.get<std::uint64_t>()))
                ++ended;
        }
        list = kept.empty() ? Json(nullptr) : std::move(kept);
    });
    return ended;
}

void SessionLedger::started(long group) {
    const auto start = process_start_time(group);
    if (group <= 0 || !start) return;
    std::lock_guard lock(mutex_);
    try {
        state_.update(key, [&](Json& list) {
            if (!list.is_array()) list = Json::array();
            list.push_back(Json{{"group", group}, {"start", *start}, {"host", self_}});
        });
    } catch (const std::exception&) {
        // Not being able to note it loses only the clean-up after a crash, not the session.
    }
}

void SessionLedger::ended(long group) {
    if (group <= 0) return;
    std::lock_guard lock(mutex_);
    try {
        state_.update(key, [&](Json& list) {
            if (!list.is_array()) return;
            Json kept = Json::array();
            for (Json& entry : list)
                if (!(entry.is_object() && entry.value("group", 0L) == group && entry.value("host", Json()) == self_))
                    kept.push_back(std::move(entry));
            list = kept.empty() ? Json(nullptr) : std::move(kept);
        });
    } catch (const std::exception&) {
    }
}

}  // namespace vexlor
