#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "bridge/event_sink.hpp"
#include "window/desktop_bridge.hpp"
#include "window/window.hpp"

namespace vexlor {

class GLibMainLoop;
class HostCore;

// Events to the page: gathered from any thread, delivered on the main thread by one script per
// loop turn, so a flood of output costs one call into the web view per turn.
class WebViewEventSink : public EventSink {
public:
    explicit WebViewEventSink(GLibMainLoop& loop) : loop_(loop) {}
    void emit(const std::string& name, Json payload) override;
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
    DesktopWindow(GLibMainLoop& loop, HostCore& core, WebViewEventSink& events, const WindowOptions& options,
                  std::string test_script_source);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    void show();
    // Set when the page asked for a restart; the caller starts the program again after shut-down.
    bool restart_requested() const { return restart_requested_; }
    const std::string& executable() const { return executable_; }

private:
    // The last press of a pointer button anywhere in the window: a native move starts from it.
    struct Press {
        GdkDevice* device = nullptr;   // owned reference
        guint button = 0;
        double x = 0, y = 0;           // surface coordinates
        guint32 time = 0;
    };

    void build_window();
    void build_web_view(const WindowOptions& options, const std::string& test_script_source);
    void add_resize_handles(GtkWidget* overlay);
    void register_facilities();
    void place_centred();
    void report_size();
    void on_destroyed();
    // Hands a web address to the user's browser; the reason when that fails.
    static std::optional<std::string> open_link(const std::string& uri);

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);

    GLibMainLoop& loop_;
    HostCore& core_;
    WebViewEventSink& events_;
    std::string key_;
    std::string executable_;
    bool restart_requested_ = false;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* handles_[8] = {};
    Press press_;
    struct Shape {
        int width = -1, height = -1;
        bool maximized = false;
        bool operator==(const Shape&) const = default;
    };
    Shape reported_;   // what the page last heard in "window-resized"
};

}  // namespace vexlor
