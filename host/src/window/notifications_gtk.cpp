#include "window/notifications_gtk.hpp"

#include "bridge/command_table.hpp"
#include "page/embedded_files.hpp"
#include "window/window_gtk.hpp"

namespace vexlor {

namespace {

// Long enough for any agent's question; a notification is no place for a whole screen.
constexpr glong title_limit = 120, body_limit = 400;

std::string checked_text(const std::string& text, const char* what, glong limit) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        throw CommandError(std::string("the notification's ") + what + " is not UTF-8 text");
    if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) <= limit) return text;
    const GCharPtr cut(g_utf8_substring(text.c_str(), 0, limit - 1));
    return std::string(cut.get()) + "…";
}

// The program's icon as a file the notification service can read: the page's own, written once
// to the program's cache folder. Without it the notification goes out with the service's default.
GRef<GIcon> program_icon() {
    const embedded::File* file = embedded::find("/favicon.svg");
    if (!file) return nullptr;
    const auto bytes = embedded::decompress(*file);
    if (!bytes) return nullptr;
    const GCharPtr folder(g_build_filename(g_get_user_cache_dir(), app_id, nullptr));
    const GCharPtr path(g_build_filename(folder.get(), "icon.svg", nullptr));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return nullptr;
    if (!g_file_set_contents(path.get(), bytes->data(), static_cast<gssize>(bytes->size()), nullptr)) return nullptr;
    const GRef<GFile> icon_file(g_file_new_for_path(path.get()));
    return GRef<GIcon>(g_file_icon_new(icon_file.get()));
}

}  // namespace

DesktopNotifier::DesktopNotifier(std::function<void(const std::string&)> on_click) : on_click_(std::move(on_click)) {}

DesktopNotifier::~DesktopNotifier() {
    // The action refers to this object; a click arriving after it is gone must find nothing.
    if (app_) g_action_map_remove_action(G_ACTION_MAP(app_.get()), "open-agent");
}

void DesktopNotifier::ensure_registered() {
    if (app_) return;
    // The process's application (the one that keeps a single window per user) already owns the id
    // on the bus; a second one could not export its actions beside it. Only a process without one
    // (a test) makes its own.
    GRef<GApplication> app;
    if (GApplication* existing = g_application_get_default())
        app = add_ref(existing);
    else
        app.reset(g_application_new(app_id, G_APPLICATION_NON_UNIQUE));
    if (!g_application_get_is_registered(app.get())) {
        GError* raw = nullptr;
        if (!g_application_register(app.get(), nullptr, &raw)) {
            const GErrorPtr error(raw);
            throw CommandError(std::string("desktop notifications are not available: ") +
                               (error ? error->message : "the session bus cannot be reached"));
        }
    }
    if (g_application_get_is_remote(app.get()) || !g_application_get_dbus_connection(app.get()))
        throw CommandError("desktop notifications are not available: the program is not on the session bus");
    GSimpleAction* open = g_simple_action_new("open-agent", G_VARIANT_TYPE_STRING);
    g_signal_connect(open, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer self) {
                         auto* me = static_cast<DesktopNotifier*>(self);
                         if (target && g_variant_is_of_type(target, G_VARIANT_TYPE_STRING))
                             me->on_click_(g_variant_get_string(target, nullptr));
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(open));
    g_object_unref(open);
    app_ = std::move(app);
    icon_ = program_icon();
}

void DesktopNotifier::show(const std::string& title, const std::string& body, const std::string& agent) {
    const std::string shown_title = checked_text(title, "title", title_limit);
    const std::string shown_body = checked_text(body, "text", body_limit);
    if (!g_utf8_validate(agent.data(), static_cast<gssize>(agent.size()), nullptr) || agent.empty())
        throw CommandError("a notification needs the agent it is about");
    ensure_registered();
    const GRef<GNotification> note(g_notification_new(shown_title.c_str()));
    if (!shown_body.empty()) g_notification_set_body(note.get(), shown_body.c_str());
    if (icon_) g_notification_set_icon(note.get(), icon_.get());
    g_notification_set_default_action_and_target(note.get(), "app.open-agent", "s", agent.c_str());
    // One per agent: a newer alert replaces the one still shown for it.
    const std::string id = "agent-" + agent;
    g_application_send_notification(app_.get(), id.c_str(), note.get());
}

}  // namespace vexlor
