#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "bridge/event_sink.hpp"
#include "bridge/protocol.hpp"
#include "platform/glib_glue.hpp"
#include "window/desktop_bridge.hpp"
#include "window/notifications_gtk.hpp"
#include "window/window.hpp"

namespace vexlor {

class CommandTable;
class GLibMainLoop;

inline constexpr const char* app_id = "com.vexlor.studio";

// Events to the page: gathered from any thread, delivered on the main thread by one script per
// loop turn, so a flood of output costs one call into the web view per turn.
class WebViewEventSink : public EventSink {
public:
    explicit WebViewEventSink(GLibMainLoop& loop) : loop_(loop) {}
    void deliver(const std::string& name, Json payload) override;
    // Main thread only; null once the view is gone.
    void attach(WebKitWebView* view) { view_ = view; }

private:
    void flush();

    GLibMainLoop& loop_;
    EventBatch batch_;
    WebKitWebView* view_ = nullptr;
};

// The one window and its web view. Lives on the main thread, as do all its GTK and WebKit calls.
class DesktopWindow {
public:
    // Adds the window's facilities to commands; on_destroyed runs once the window is gone.
    DesktopWindow(GLibMainLoop& loop, WebViewEventSink& events, CommandTable& commands, const WindowOptions& options,
                  const std::string& test_script_source, std::function<void()> on_destroyed);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    void show();

private:
    // The last press of a pointer button anywhere in the window: a native move starts from it.
    struct Press {
        GRef<GdkDevice> device;
        guint button = 0;
        double x = 0, y = 0;  // surface coordinates
        guint32 time = 0;
    };

    void build_window();
    void build_web_view(const WindowOptions& options, const std::string& test_script_source);
    void add_resize_handles(GtkWidget* overlay);
    void register_facilities(CommandTable& commands);
    void place_centred();
    void report_size();
    void on_destroyed();
    // Hands a web address to the user's browser; the reason when that fails.
    static std::optional<std::string> open_link(const std::string& uri);

    static gboolean on_close_request(GtkWindow*, gpointer self);
    void stop_waiting_to_close();

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);

    GLibMainLoop& loop_;
    WebViewEventSink& events_;
    Protocol protocol_;
    std::function<void()> on_destroyed_;
    GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels until destroyed
    WebKitWebView* view_ = nullptr;
    GtkWidget* handles_[8] = {};
    Press press_;
    struct Shape {
        int width = -1, height = -1;
        bool maximized = false;
        bool operator==(const Shape&) const = default;
    };
    Shape reported_;  // what the page last heard in "window-resized"
    std::unique_ptr<DesktopNotifier> notifier_;
    GSourceId close_unanswered_;  // the timeout that closes when the page does not answer
};

}  // namespace vexlor
