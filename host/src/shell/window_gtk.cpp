/*
 * Runs the desktop shell on GTK. run_window opens the display, keeps to one instance, builds
 * HostCore and a DesktopWindow, and runs the GLib loop until the window is destroyed; it may then
 * start the program again. DesktopWindow is an undecorated window holding a WebKit view that loads
 * the embedded page from the app's own scheme, with edge handles for resizing and a remembered
 * button press for dragging. The page sends requests through a script message handler, each
 * checked against the run key and answered later through a PendingReply. Events go the other way
 * through WebViewEventSink, which batches them into scripts run in the view.
 */
#include "shell/window_gtk.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "lib/host_core.hpp"
#include "platform/files.hpp"
#include "platform/relaunch.hpp"
#include "shell/restart.hpp"
#include "shell/updater.hpp"
#include "shell/csp.hpp"
#include "shell/embedded_files.hpp"
#include "shell/glib_loop.hpp"
#include "shell/run_key.hpp"
#include "shell/single_instance_gtk.hpp"
#include "base/log.hpp"

namespace vexlor {

namespace {

// Used as the program name, as the folder name for per-user web data and caches, and as the
// single-instance name.
constexpr const char* app_id = "com.vexlor.studio";
constexpr int initial_width = 1440, initial_height = 900;
constexpr int minimum_width = 1000, minimum_height = 640;
// The same colour as the window's CSS background, so the window and the view show one colour
// before the page paints.
constexpr GdkRGBA page_colour = {0x12 / 255.0f, 0x11 / 255.0f, 0x10 / 255.0f, 1.0f};

// Answers one page request through the reply object WebKit hands us; the reply may come after
// the signal handler has returned (async commands, dialogs).
class PendingReply {
public:
    // Takes its own references to the reply and the context, so both stay valid after the signal
    // handler returns. The destructor drops them, and copying is deleted so each reference is
    // released once.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Answers with {"ok": value} on success or {"err": error} on failure, turned into a JavaScript
    // value in the page's own context.
    void send(const Outcome& outcome) {
        Json answer = Json::object();
        if (outcome.ok)
            answer["ok"] = outcome.value;
        else
            answer["err"] = outcome.error;
        const std::string text = dump_for_page(answer);
        JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// Sends an immediate failure for a request refused before dispatch. The temporary PendingReply
// releases its references at the end of the statement.
void answer_now(WebKitScriptMessageReply* reply, JSCValue* value, std::string error) {
    PendingReply(reply, jsc_value_get_context(value)).send(Outcome::failure(std::move(error)));
}

// The embedded page, served from the app's own scheme with the content security policy.
void serve_app_file(WebKitURISchemeRequest* request, gpointer) {
    // Only URIs that is_app_uri accepts are looked up, and anything else is reported as not found.
    // The error text tells a file that failed to decompress apart from one that is missing.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const embedded::File* file = is_app_uri(uri) ? embedded::find(webkit_uri_scheme_request_get_path(request))
                                                 : nullptr;
    std::optional<std::string> bytes = file ? embedded::decompress(*file) : std::nullopt;
    if (!bytes) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file ? "corrupt embedded file %s"
                                                                            : "not found: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = bytes->size();
    // g_memdup2 copies the bytes because the std::string is freed when this function returns, and
    // the GBytes owns the copy.
    GBytes* data = g_bytes_new_take(g_memdup2(bytes->data(), size), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    const std::string_view type = file->content_type;
    // The response's content type takes the MIME type alone, cutting any parameters after ';'. For
    // example "text/html; charset=utf-8" becomes "text/html", while the full value goes into the
    // Content-Type header.
    webkit_uri_scheme_response_set_content_type(response, std::string(type.substr(0, type.find(';'))).c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The policy is built on the first request and reused for every file after it.
    static const std::string policy = content_security_policy("");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

// Local storage and caches live in per-user folders named after the app, so they survive
// restarts and updates.
WebKitNetworkSession* make_network_session() {
    // Both folders are created with mode 0700. If either cannot be made, the error is logged and
    // null is returned, and build_web_view then falls back to an ephemeral session that keeps
    // nothing across restarts.
    gchar* data = g_build_filename(g_get_user_data_dir(), app_id, "webview", nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), app_id, "webview", nullptr);
    WebKitNetworkSession* session = nullptr;
    if (g_mkdir_with_parents(data, 0700) == 0 && g_mkdir_with_parents(cache, 0700) == 0)
        session = webkit_network_session_new(data, cache);
    else
        log::error(std::string("could not create ") + data + " or " + cache + ": " + g_strerror(errno));
    g_free(data);
    g_free(cache);
    return session;
}

// Translates the press into the window's surface coordinates and reads the edge stored on the
// handle. It then hands the resize to the window system with the event's device and time, and
// claims the gesture so the press goes no further.
void begin_resize(GtkGestureClick* gesture, int, double x, double y, gpointer) {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    GtkNative* native = gtk_widget_get_native(widget);
    double sx = 0;
    double sy = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &sx, &sy);
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
    const auto edge = static_cast<GdkSurfaceEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "vexlor-edge")));
    gdk_toplevel_begin_resize(GDK_TOPLEVEL(gtk_native_get_surface(native)), edge, gdk_event_get_device(event),
                              GDK_BUTTON_PRIMARY, sx, sy, gdk_event_get_time(event));
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

// Workaround: with no GPU (virtual displays, remote desktops, Xvfb) GTK 4.8's GL renderer shows
// the web view's frames as nothing at all, leaving a blank window. Without a render node we
// draw with cairo, which is as fast as software GL there. The user's own GSK_RENDERER wins.
// Can go once GTK's GL path imports WebKit's frames under software rendering.
void prefer_cairo_without_gpu() {
    if (g_getenv("GSK_RENDERER")) return;
    // A /dev/dri that cannot be opened counts the same as one with no render node.
    GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
    bool render_node = false;
    if (dri) {
        while (const char* name = g_dir_read_name(dri))
            if (g_str_has_prefix(name, "renderD")) render_node = true;
        g_dir_close(dri);
    }
    // GSK_RENDERER is set only when no render node was found, and run_window calls this before GTK
    // starts.
    if (!render_node) g_setenv("GSK_RENDERER", "cairo", TRUE);
}

}  // namespace

// Adds the event to the batch, and a flush is posted to the loop only when add returns true, so
// several emits can share one script. The posted task captures this, so the sink must outlive the
// loop's pending tasks.
void WebViewEventSink::emit(const std::string& name, Json payload) {
    if (batch_.add(name, payload)) loop_.post([this] { flush(); });
}

void WebViewEventSink::flush() {
    std::string script = batch_.take_script();
    // The batch is taken even when there is no view, so events emitted after the view is gone are
    // discarded rather than kept.
    if (script.empty() || !view_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// executable_ is read once, at construction, and it is the path run_window starts again on a
// restart. The window must exist before the view is built, because the view's overlay becomes the
// window's child.
DesktopWindow::DesktopWindow(GLibMainLoop& loop, HostCore& core, WebViewEventSink& events,
                             const WindowOptions& options, std::string test_script_source)
    : loop_(loop), core_(core), events_(events), key_(make_run_key()), executable_(program_path()) {
    build_window();
    build_web_view(options, test_script_source);
    register_facilities();
}

DesktopWindow::~DesktopWindow() {
    // window_ is already null when on_destroyed has run, so the window is destroyed only once. The
    // press device holds a reference taken by g_set_object, which is dropped here.
    if (window_) gtk_window_destroy(window_);
    g_clear_object(&press_.device);
}

void DesktopWindow::build_window() {
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window_, "Vexlor");
    // Without decorations there is no frame to move or resize by, which is why the handles and the
    // remembered press are needed.
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_default_size(window_, initial_width, initial_height);
    gtk_widget_set_size_request(GTK_WIDGET(window_), minimum_width, minimum_height);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "vexlor-window");

    // Paints the window's background before the web view has anything to show.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window.vexlor-window { background-color: #121110; }", -1);
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                               GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    // Remembers each button press before the page sees it: "start dragging" arrives later, over
    // the bridge, and the window system wants the press that began the drag.
    GtkEventController* presses = gtk_event_controller_legacy_new();
    // In the capture phase the window sees each press before the page does. Returning FALSE lets
    // the press go on to the page.
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    g_signal_connect(presses, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
                         if (gdk_event_get_event_type(event) != GDK_BUTTON_PRESS) return FALSE;
                         Press& press = static_cast<DesktopWindow*>(self)->press_;
                         // g_set_object replaces the previous device and keeps a reference to the
                         // new one, so the press stays usable when "start dragging" arrives later.
                         g_set_object(&press.device, gdk_event_get_device(event));
                         press.button = gdk_button_event_get_button(event);
                         gdk_event_get_position(event, &press.x, &press.y);
                         press.time = gdk_event_get_time(event);
                         return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(window_), presses);

    // The surface exists only once the window is realized, so centring and the layout hook wait
    // for it. Each layout of the surface reports the size.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* me = static_cast<DesktopWindow*>(self);
                         me->place_centred();
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(me->window_));
                         g_signal_connect_swapped(surface, "layout", G_CALLBACK(+[](DesktopWindow* w) {
                                                      w->report_size();
                                                  }),
                                                  me);
                     }),
                     this);
    // A change of the maximized state is reported too, and report_size skips any report that
    // matches the last one.
    g_signal_connect_swapped(window_, "notify::maximized", G_CALLBACK(+[](DesktopWindow* me) { me->report_size(); }),
                             this);
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](DesktopWindow* me) { me->on_destroyed(); }), this);
}

void DesktopWindow::build_web_view(const WindowOptions& options, const std::string& test_script_source) {
    WebKitWebContext* context = webkit_web_context_get_default();
    // The default context is shared by every view, so the scheme and its security settings are
    // registered on it only once per process.
    static bool scheme_registered = false;
    if (!scheme_registered) {
        scheme_registered = true;
        webkit_web_context_register_uri_scheme(context, app_scheme, serve_app_file, nullptr, nullptr);
        // A secure, CORS-enabled origin: module scripts, local storage and crypto work as on https.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bootstrap script carries the run key and runs at document start in the top frame, before
    // the page's own scripts. on_script_message refuses any request without that key.
    const std::string bootstrap = bridge_bootstrap_script(key_);
    WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The test script, when one is given, runs at document end, after the page's markup has
    // loaded.
    if (!test_script_source.empty()) {
        script = webkit_user_script_new(test_script_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    // Replies to messages sent to the "vexlor" handler go through on_script_message, which must
    // answer each one.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vexlor", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vexlor", G_CALLBACK(on_script_message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // New windows never open (decide-policy refuses them); this only lets a link with target
    // "_blank" reach that decision when it was clicked by script rather than by hand.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // Test runs read the page's console on standard output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, !options.test_script.empty());

    WebKitNetworkSession* session = make_network_session();
    if (!session) session = webkit_network_session_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                         "user-content-manager", content, "settings", settings, nullptr));
    // Drops this function's references once they have been handed to the view.
    g_object_unref(session);
    g_object_unref(content);
    g_object_unref(settings);

    webkit_web_view_set_background_color(view_, &page_colour);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                         // The page is gone, the sessions are not: a fresh page takes them over.
                         log::error(std::string("the page's web process ended (") +
                                    (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + "); reloading");
                         // The web process may end by crashing or by other causes; every cause
                         // other than a crash is logged as out of memory. The view then loads the
                         // entry page again.
                         webkit_web_view_load_uri(view, app_entry_uri);
                     }),
                     nullptr);

    // The overlay keeps the view beneath the resize handles, which sit along its edges.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view_));
    add_resize_handles(overlay);
    gtk_window_set_child(window_, overlay);
    // The sink gets the view before the first load, so events emitted during loading can reach it.
    events_.attach(view_);
    webkit_web_view_load_uri(view_, app_entry_uri);
}

// Without a frame the window system offers no border to resize by: thin handles along the edges
// and corners start a native resize instead. Hidden while maximized.
void DesktopWindow::add_resize_handles(GtkWidget* overlay) {
    // The first four entries are edges and the last four are corners, and the loop tells them
    // apart by index.
    struct Handle {
        GdkSurfaceEdge edge;
        GtkAlign h, v;
        const char* cursor;
    };
    static constexpr Handle handles[8] = {
        {GDK_SURFACE_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
        {GDK_SURFACE_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
        {GDK_SURFACE_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
        {GDK_SURFACE_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
        {GDK_SURFACE_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
        {GDK_SURFACE_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
        {GDK_SURFACE_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
        {GDK_SURFACE_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
    };
    constexpr int thickness = 4, corner = 12;
    for (int i = 0; i < 8; ++i) {
        const Handle& h = handles[i];
        GtkWidget* widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        const bool is_corner = i >= 4;
        // An edge is 4 pixels thick across and fills its length, while a corner is 12 by 12. North
        // gives width -1 (natural) and height 4; west gives width 4 and height -1.
        gtk_widget_set_size_request(widget, is_corner || h.h != GTK_ALIGN_FILL ? (is_corner ? corner : thickness) : -1,
                                    is_corner || h.v != GTK_ALIGN_FILL ? (is_corner ? corner : thickness) : -1);
        gtk_widget_set_halign(widget, h.h);
        gtk_widget_set_valign(widget, h.v);
        gtk_widget_set_cursor_from_name(widget, h.cursor);
        // begin_resize reads the edge back from the widget that was pressed.
        g_object_set_data(G_OBJECT(widget), "vexlor-edge", GINT_TO_POINTER(h.edge));
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
        g_signal_connect(click, "pressed", G_CALLBACK(begin_resize), nullptr);
        gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), widget);
        // Kept so report_size can hide the handles while the window is maximized.
        handles_[i] = widget;
    }
}

// GTK 4 leaves placement to the window system. X11 lets a program choose, so the window starts
// centred on the primary monitor there; Wayland compositors place new windows themselves.
void DesktopWindow::place_centred() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    // Returns without moving the window on Wayland or when there is no primary monitor.
    if (!GDK_IS_X11_DISPLAY(display)) return;
    GdkMonitor* monitor = gdk_x11_display_get_primary_monitor(display);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_default_size(window_, &width, &height);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // Centred from the default size, with the offset clamped at 0 when the window is larger than
    // the monitor. A 1920 by 1080 monitor at 0,0 with scale 2 gives x 240 and y 90, and
    // XMoveWindow is sent 480, 180.
    const int x = area.x + std::max(0, (area.width - width) / 2);
    const int y = area.y + std::max(0, (area.height - height) / 2);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
#endif
}

// Reports only changes of shape to the page. The surface's size, when there is a surface, replaces
// the widget's size.
void DesktopWindow::report_size() {
    if (!window_) return;
    Shape now;
    now.width = gtk_widget_get_width(GTK_WIDGET(window_));
    now.height = gtk_widget_get_height(GTK_WIDGET(window_));
    now.maximized = gtk_window_is_maximized(window_);
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_))) {
        now.width = gdk_surface_get_width(surface);
        now.height = gdk_surface_get_height(surface);
    }
    if (now == reported_) return;
    // A negative reported width is treated as a change of the maximized state, so the handles get
    // their visibility on the first report.
    const bool maximized_changed = now.maximized != reported_.maximized || reported_.width < 0;
    reported_ = now;
    if (maximized_changed)
        for (GtkWidget* handle : handles_) gtk_widget_set_visible(handle, !now.maximized);
    // Only the maximized flag is sent, even when the change was in size alone.
    Json payload = Json::object();
    payload["maximized"] = now.maximized;
    events_.emit("window-resized", std::move(payload));
}

// Clears the view and the window pointers, so later flushes and report_size calls find nothing to
// touch.
void DesktopWindow::on_destroyed() {
    // The window hook: nothing survives the window, and nothing asks first.
    events_.attach(nullptr);
    view_ = nullptr;
    window_ = nullptr;
    // Ends every session, then quits the loop, which makes loop.run in run_window return.
    core_.kill_all_sessions();
    loop_.quit();
}

std::optional<std::string> DesktopWindow::open_link(const std::string& uri) {
    GError* error = nullptr;
    // Returns nullopt when the default application opened the URI, and otherwise the error's
    // message.
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
    std::string text = "could not open " + uri + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return text;
}

// Every request gets an answer, either now for a refused request or later from the command's
// callback, so TRUE is returned on every path.
gboolean DesktopWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    Json request;
    // The JSON is parsed without exceptions, and text that does not parse gives a discarded value,
    // which fails the object check below.
    if (char* text = jsc_value_to_json(value, 0)) {
        request = Json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!request.is_object()) {
        answer_now(reply, value, "malformed request: expected an object with key, cmd and args");
        return TRUE;
    }
    auto key = request.find("key");
    // Checked before anything else about the request is looked at.
    if (key == request.end() || !key->is_string() || !run_key_matches(self->key_, key->get<std::string>())) {
        answer_now(reply, value, "request refused: wrong key");
        return TRUE;
    }
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        answer_now(reply, value, "malformed request: `cmd` must be a text");
        return TRUE;
    }
    // A missing "args" is passed as JSON null.
    auto args = request.find("args");
    const Json no_args = nullptr;
    // The shared PendingReply lives in the callback, so the reply can be sent after this handler
    // returns, whenever dispatch completes.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    self->core_.commands().dispatch(cmd->get<std::string>(), args == request.end() ? no_args : *args,
                                    [pending](Outcome outcome) { pending->send(outcome); });
    return TRUE;
}

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer) {
    // Responses are left to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const bool modified = (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // A link opened for a new window, or clicked with Ctrl or Shift held, goes to the default
    // application unless external_link_refusal gives a reason to refuse it. Either way the view
    // does not navigate.
    if (link && (new_window || modified)) {
        // The page stays where it is; a web link goes to the user's browser.
        if (!external_link_refusal(uri))
            if (auto failure = open_link(uri)) log::warning(*failure);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Everything else loads only when it stays in this view and targets an app URI. A plain click
    // on a web link is ignored, and the page stays where it is.
    if (!new_window && is_app_uri(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Also run when a later launch activates this instance.
void DesktopWindow::show() { gtk_window_present(window_); }

// A test script that cannot be read ends the run with 1 before any window opens. A missing file
// and a read that throws are reported the same way.
int run_window(const WindowOptions& options) {
    std::string test_script_source;
    if (!options.test_script.empty()) {
        std::string problem;
        try {
            if (!read_file_if_present(options.test_script, test_script_source)) problem = "no such file";
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "vexlor: could not read the test script %s: %s\n", options.test_script.c_str(),
                         problem.c_str());
            return 1;
        }
    }
    // The program name is set before GTK starts, so the windowing system sees the app id.
    g_set_prgname(app_id);
    g_set_application_name("Vexlor");
    prefer_cairo_without_gpu();
    // Prints DISPLAY and WAYLAND_DISPLAY, each shown empty when it is unset, to show which display
    // could not be opened.
    if (!gtk_init_check()) {
        std::fprintf(stderr, "vexlor: could not open the window: the display cannot be opened (DISPLAY=%s, "
                             "WAYLAND_DISPLAY=%s)\n",
                     g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "", g_getenv("WAYLAND_DISPLAY") ? g_getenv("WAYLAND_DISPLAY") : "");
        return 1;
    }
    SingleInstance instance(app_id);
    // Another instance was already running and has been told to show itself, so this launch exits
    // with 0.
    if (instance.handed_over()) return 0;

    // Declared so that the core, whose threads post to the loop and the sink, goes first.
    GLibMainLoop loop;
    WebViewEventSink events(loop);
    HostCore core(loop, events);
    DesktopWindow window(loop, core, events, options, test_script_source);
    // The updater is registered with the command table and cancelled once the loop ends.
    auto updater = register_updater(core.commands(), events, updater_settings_for_this_program());
    instance.on_activate([&window] { window.show(); });

    // Does not close anything from inside the signal source; it posts the work to the loop. There
    // it destroys every toplevel, which runs on_destroyed and quits the loop.
    auto close_on_signal = +[](gpointer data) -> gboolean {
        static_cast<GLibMainLoop*>(data)->post([] {
            GListModel* toplevels = gtk_window_get_toplevels();
            // Counts down, because each destroyed window leaves the list. g_list_model_get_item
            // returns a reference, which is dropped after the destroy.
            for (guint i = g_list_model_get_n_items(toplevels); i > 0; --i) {
                auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i - 1));
                gtk_window_destroy(w);
                g_object_unref(w);
            }
        });
        // The handler stays installed, so a later SIGTERM or SIGINT is handled the same way.
        return G_SOURCE_CONTINUE;
    };
    const guint on_term = g_unix_signal_add(SIGTERM, close_on_signal, &loop);
    const guint on_int = g_unix_signal_add(SIGINT, close_on_signal, &loop);

    window.show();
    loop.run();
    // Runs after the loop has quit: the instance lock is released, the updater is stopped, and
    // both signal sources are removed.
    instance.release();
    updater->cancel();
    g_source_remove(on_term);
    g_source_remove(on_int);

    if (window.restart_requested()) {
        const std::string& program = window.executable();
        // Starts the executable path recorded at construction with the same arguments. A start
        // that fails is logged and gives exit code 1.
        if (auto error = start_detached(program, options.args)) {
            log::error("could not start " + program + " again: " + *error);
            return 1;
        }
    }
    return 0;
}

}  // namespace vexlor
