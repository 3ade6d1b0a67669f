#pragma once

#include <string_view>

#include "bridge/contract.hpp"

namespace vexlor {

// The shells' facility operations, under the dotted names the page calls them by. The command
// table runs a dotted name only when it is on this list (the permission list), so an operation
// a shell registers by mistake stays out of the page's reach.
namespace facility {
inline constexpr std::string_view window_minimize = "window.minimize";
inline constexpr std::string_view window_toggle_maximize = "window.toggle_maximize";
inline constexpr std::string_view window_close = "window.close";
// The page heard the window system's request to close and is asking the user: the window waits.
inline constexpr std::string_view window_hold_close = "window.hold_close";
inline constexpr std::string_view window_start_dragging = "window.start_dragging";
inline constexpr std::string_view window_is_maximized = "window.is_maximized";
inline constexpr std::string_view dialog_open = "dialog.open";
inline constexpr std::string_view dialog_message = "dialog.message";
inline constexpr std::string_view dialog_confirm = "dialog.confirm";
inline constexpr std::string_view opener_open_url = "opener.open_url";
inline constexpr std::string_view process_restart = "process.restart";
inline constexpr std::string_view updater_check = "updater.check";
inline constexpr std::string_view updater_download_and_install = "updater.download_and_install";
inline constexpr std::string_view notify_show = "notify.show";
}  // namespace facility

// Whether name is a facility of the contract offered by `where` ("window" or "both"). Each
// name above is checked against it by the contract's tests.
bool is_facility(std::string_view name, std::string_view where);

// The permission list: the contract's facilities. The command table runs no other dotted name.
bool facility_permitted(std::string_view name);

}  // namespace vexlor
