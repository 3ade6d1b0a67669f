#pragma once

#include <functional>
#include <string>

#include "platform/glib_glue.hpp"

#include <gio/gio.h>

namespace vexlor {

// Desktop notifications through GNotification, under the program's application id. Clicking one
// calls on_click with the agent it named. The process's own application is used when there is
// one; the action that answers clicks is added at the first notification. Main thread only.
class DesktopNotifier {
public:
    explicit DesktopNotifier(std::function<void(const std::string& agent)> on_click);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Shows a notification for an agent, replacing that agent's earlier one. Throws CommandError
    // with the reason when texts are not UTF-8 or the desktop offers no notifications.
    void show(const std::string& title, const std::string& body, const std::string& agent);

private:
    void ensure_registered();

    std::function<void(const std::string&)> on_click_;
    GRef<GApplication> app_;
    GRef<GIcon> icon_;
};

}  // namespace vexlor
