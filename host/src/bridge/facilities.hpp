#pragma once

#include <array>
#include <string_view>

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

// Every name above: each has a handler in the window, and all but the native window's and
// dialogs' in serve mode too.
inline constexpr std::array<std::string_view, 14> permitted_facilities = {
    facility::window_minimize,
    facility::window_toggle_maximize,
    facility::window_close,
    facility::window_hold_close,
    facility::window_start_dragging,
    facility::window_is_maximized,
    facility::dialog_open,
    facility::dialog_message,
    facility::dialog_confirm,
    facility::opener_open_url,
    facility::process_restart,
    facility::updater_check,
    facility::updater_download_and_install,
    facility::notify_show,
};

// What only a native window can do: serve mode answers these with a refusal (a browser shows its
// own notifications).
inline constexpr std::array<std::string_view, 10> window_only_facilities = {
    facility::window_minimize,   facility::window_toggle_maximize, facility::window_close,
    facility::window_hold_close, facility::window_start_dragging,  facility::window_is_maximized,
    facility::dialog_open,       facility::dialog_message,         facility::dialog_confirm,
    facility::notify_show,
};

bool facility_permitted(std::string_view name);

}  // namespace vexlor
