#include <unistd.h>

#include <cstdio>

#include <gio/gdesktopappinfo.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/program_env.hpp"
#include "base/log.hpp"
#include "bridge/command_table.hpp"
#include "page/csp.hpp"
#include "page/embedded_files.hpp"
#include "window/glib_loop.hpp"
#include "window/window_gtk.hpp"

namespace vexlor {

namespace {

constexpr GdkRGBA page_colour = {0x12 / 255.0f, 0x11 / 255.0f, 0x10 / 255.0f, 1.0f};

// Answers one page request through the reply object WebKit hands us; the reply may come after
// the signal handler has returned (async commands, dialogs).
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(add_ref(context)) {}

    void send(const Json& answer) {
        const std::string text = dump_for_page(answer);
        const GRef<JSCValue> value(jsc_value_new_from_json(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    }

private:
    GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    GRef<JSCContext> context_;
};

// The embedded page, served from the app's own scheme with the content security policy.
void serve_app_file(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const embedded::File* file =
        is_app_uri(uri) ? embedded::find(webkit_uri_scheme_request_get_path(request)) : nullptr;
    std::optional<std::string> bytes = file ? embedded::decompress(*file) : std::nullopt;
    if (!bytes) {
        const GErrorPtr error(
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file ? "corrupt embedded file %s" : "not found: %s", uri));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const gsize size = bytes->size();
    const GOwned<GBytes, g_bytes_unref> data(g_bytes_new_take(g_memdup2(bytes->data(), size), size));
    const GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
    const GRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    const std::string_view type = file->content_type;
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(type.substr(0, type.find(';'))).c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    static const std::string policy = content_security_policy("");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Start-up frees much of what it allocates (the page's files decompressed, its first answers
// built), but glibc keeps freed memory inside the heap for reuse: once the page has loaded and
// made its first calls, that memory goes back to the system (7 MB of the host's 52 MB own).
void give_back_start_up_memory(WebKitWebView*, [[maybe_unused]] WebKitLoadEvent event, gpointer) {
#ifdef __GLIBC__
    if (event != WEBKIT_LOAD_FINISHED) return;
    constexpr guint settle_seconds = 3;
    g_timeout_add_seconds(
        settle_seconds,
        +[](gpointer) -> gboolean {
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
#endif
}

// Local storage and caches live in per-user folders named after the app, so they survive
// restarts and updates.
GRef<WebKitNetworkSession> make_network_session() {
    const GCharPtr data(g_build_filename(g_get_user_data_dir(), app_id, "webview", nullptr));
    const GCharPtr cache(g_build_filename(g_get_user_cache_dir(), app_id, "webview", nullptr));
    if (g_mkdir_with_parents(data.get(), 0700) == 0 && g_mkdir_with_parents(cache.get(), 0700) == 0)
        return GRef<WebKitNetworkSession>(webkit_network_session_new(data.get(), cache.get()));
    log::error(std::string("could not create ") + data.get() + " or " + cache.get() + ": " + g_strerror(errno));
    return nullptr;
}

}  // namespace

void WebViewEventSink::deliver(const std::string& name, Json payload) {
    if (batch_.add(name, std::move(payload))) loop_.post([this] { flush(); });
}

void WebViewEventSink::flush() {
    std::string script = batch_.take_script();
    if (script.empty() || !view_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void DesktopWindow::build_web_view(const WindowOptions& options, const std::string& test_script_source) {
    WebKitWebContext* context = webkit_web_context_get_default();
    static bool scheme_registered = false;
    if (!scheme_registered) {
        scheme_registered = true;
        webkit_web_context_register_uri_scheme(context, app_scheme, serve_app_file, nullptr, nullptr);
        // A secure, CORS-enabled origin: module scripts, local storage and crypto work as on https.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
        // One page, served from memory, that never navigates: nothing is worth caching.
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }

    const GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string bootstrap = bridge_bootstrap_script(protocol_.key());
    const GOwned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    if (!test_script_source.empty()) {
        const GOwned<WebKitUserScript, webkit_user_script_unref> test_script(
            webkit_user_script_new(test_script_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), test_script.get());
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "vexlor", nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::vexlor", G_CALLBACK(on_script_message), this);

    const GRef<WebKitSettings> settings(webkit_settings_new());
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#else
    // Debug builds: the page can be inspected from its context menu.
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    // Without a GPU the compositor's GL is Mesa's software rasteriser: the web process would hold
    // about 100 MB more and start slower than drawing the page in software directly. WebGL, drawn
    // there by the same rasteriser and read back for every frame, then makes the terminals take
    // output 1.6 times slower than with their DOM renderer, which they use when there is no WebGL.
    if (options.software_rendering) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_webgl(settings.get(), FALSE);
    }
    // New windows never open (decide-policy refuses them); this only lets a link with target
    // "_blank" reach that decision when it was clicked by script rather than by hand.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    // Test runs read the page's console on standard output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), !options.test_script.empty());

    GRef<WebKitNetworkSession> session = make_network_session();
    if (!session) session.reset(webkit_network_session_new_ephemeral());
    // The window holds the view; the view holds what it was built with.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session.get(),
                                         "user-content-manager", content.get(), "settings", settings.get(), nullptr));

    webkit_web_view_set_background_color(view_, &page_colour);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(give_back_start_up_memory), nullptr);
    // The terminals' paste keys and menu read the clipboard through the page's clipboard API,
    // which WebKit refuses unless asked; only the app's own page runs here. Other requests get
    // WebKit's default, a refusal.
    g_signal_connect(view_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                         if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
                         webkit_permission_request_allow(request);
                         return TRUE;
                     }),
                     nullptr);
    // The page's title carries the count of agents that need the user ("(2) Vexlor"); the task
    // bar and the window switcher show the window's.
    g_signal_connect(view_, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                         auto* me = static_cast<DesktopWindow*>(self);
                         const char* title = webkit_web_view_get_title(view);
                         if (me->window_) gtk_window_set_title(me->window_, title && *title ? title : "Vexlor");
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                         // The page is gone, the sessions are not: a fresh page takes them over.
                         log::error(std::string("the page's web process ended (") +
                                    (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") +
                                    "); reloading");
                         webkit_web_view_load_uri(view, app_entry_uri);
                     }),
                     nullptr);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view_));
    add_resize_handles(overlay);
    gtk_window_set_child(window_, overlay);
    events_.attach(view_);
    webkit_web_view_load_uri(view_, app_entry_uri);
}

// The handler starts as a child of ours in a session of its own, and is waited for. GLib's usual
// launch forks twice and leaves the program to the host, the reaper of its descendants' orphans,
// in the host's own process group, where the host collects nothing: a zombie per opened link.
std::optional<std::string> DesktopWindow::open_link(const std::string& uri) {
    g_autoptr(GError) error = nullptr;
    const char* scheme = g_uri_peek_scheme(uri.c_str());
    const GRef<GAppInfo> handler(scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr);
    // The handler gets the environment every program of ours gets, not the window's own choices.
    const GRef<GAppLaunchContext> context(g_app_launch_context_new());
    for (const auto& [name, value] : host_only_variables()) {
        if (value)
            g_app_launch_context_setenv(context.get(), name.c_str(), value->c_str());
        else
            g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
    if (handler && G_IS_DESKTOP_APP_INFO(handler.get())) {
        GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
        const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
        const bool launched = g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(handler.get()), &uris, context.get(), flags, +[](gpointer) { ::setsid(); }, nullptr,
            +[](GDesktopAppInfo*, GPid pid, gpointer) {
                g_child_watch_add(
                    pid, +[](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
            },
            nullptr, &error);
        if (launched) return std::nullopt;
        return "could not open " + uri + ": " + (error ? error->message : "unknown error");
    }
    if (g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &error)) return std::nullopt;
    return "could not open " + uri + ": " + (error ? error->message : "unknown error");
}

gboolean DesktopWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    Json request;
    if (const GCharPtr text{jsc_value_to_json(value, 0)}) request = Json::parse(text.get(), nullptr, false);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    self->protocol_.handle(request, [pending](const Json& answer) { pending->send(answer); });
    return TRUE;
}

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const bool modified = (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (link && (new_window || modified)) {
        // The page stays where it is; a web link goes to the user's browser.
        if (!external_link_refusal(uri))
            if (auto failure = open_link(uri)) log::warning(*failure);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!new_window && is_app_uri(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace vexlor
