#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vexlor {

// The window's own origin: the page and every file it loads come from here.
inline constexpr const char* app_scheme = "vexlor";
inline constexpr const char* app_entry_uri = "vexlor://app/";

// True for addresses of the app's own origin (vexlor://app/...), the only place the view may go.
bool is_app_uri(std::string_view uri);

// Why a link may not be handed to the system's default handler, or nothing when it may: only
// http, https, mailto and tel leave the program.
std::optional<std::string> external_link_refusal(std::string_view url);

// Run at document start in the top frame: exposes the run key and the event entry point, and
// puts native message boxes behind alert and confirm.
std::string bridge_bootstrap_script(std::string_view key);

// Host events gathered between two turns of the main loop, delivered to the page by one script.
// add() may be called from any thread; events leave in the order they were added.
class EventBatch {
public:
    // True when the batch was empty: the caller schedules one flush for it.
    bool add(const std::string& name, Json payload);
    // A script delivering everything added since the last call; empty when nothing was.
    std::string take_script();

private:
    std::mutex mutex_;
    std::string items_;  // the script so far: the call's opening, then event frames joined by commas
};

}  // namespace vexlor
