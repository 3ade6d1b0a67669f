// The window shell's facilities for the page: window controls, native dialogs and the link
// opener. The command table applies the permission list before any of them runs.
#include "bridge/command_table.hpp"
#include "bridge/facilities.hpp"
#include "window/glib_loop.hpp"
#include "window/notifications_gtk.hpp"
#include "window/window_gtk.hpp"

namespace vexlor {

namespace {

// The deepest folder of path that exists, so a dialog opens near a folder not yet created.
GRef<GFile> existing_folder(const std::string& path) {
    // Walks up from the path: for "/home/u/new/sub", where only "/home/u" exists, the missing
    // entries report no directory type and their parents are tried. Past the root,
    // g_file_get_parent gives null, which ends the loop.
    GRef<GFile> file(g_file_new_for_path(path.c_str()));
    while (file) {
        if (g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) return file;
        file.reset(g_file_get_parent(file.get()));
    }
    return nullptr;
}

// A dialog's answer, kept until the user responds.
struct DialogReply {
    // Cleared once it has been called, which marks the dialog as answered.
    Respond respond;
    bool confirm = false;
};

// One heap DialogReply is shared by two signal handlers so the page gets exactly one answer. The
// response handler answers and clears respond, and the destroy handler answers only if respond is
// still set, then frees the reply. A message box answers null; a confirm box answers true only for
// OK.
void show_message_box(GtkWindow* parent, const std::string& title, const std::string& message, bool confirm,
                      Respond respond) {
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                               confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", title.c_str());
    if (!message.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (confirm) gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    auto* reply = new DialogReply{std::move(respond), confirm};
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
            auto* reply = static_cast<DialogReply*>(data);
            reply->respond(Outcome::success(reply->confirm ? Json(response == GTK_RESPONSE_OK) : Json(nullptr)));
            // Must be cleared before the destroy below, because destroying the window emits
            // "destroy", whose handler would otherwise answer a second time.
            reply->respond = nullptr;
            gtk_window_destroy(GTK_WINDOW(d));
        }),
        reply);
    // Destroyed without a response (the main window went first): the page hears Cancel.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* reply = static_cast<DialogReply*>(data);
                         if (reply->respond)
                             reply->respond(Outcome::success(reply->confirm ? Json(false) : Json(nullptr)));
                         delete reply;
                     }),
                     reply);
    gtk_window_present(GTK_WINDOW(dialog));
}

// Opens a modal native file or folder chooser. The response handler takes ownership of both the
// reply and the chooser, so both are released after the single answer.
void show_file_chooser(GtkWindow* parent, const std::string& title, const std::string& default_path, bool directory,
                       Respond respond) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        directory ? "_Select" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (!default_path.empty()) {
        // When no part of the default path exists, the chooser keeps its own starting folder.
        if (const GRef<GFile> folder = existing_folder(default_path))
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
    }
    // confirm stays false; the chooser's handler answers the path or null.
    auto* reply = new DialogReply{std::move(respond)};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, int response, gpointer data) {
                         const std::unique_ptr<DialogReply> reply(static_cast<DialogReply*>(data));
                         // The chooser's own reference, taken over from its creation.
                         const GRef<GtkNativeDialog> chooser(native);
                         Json chosen = nullptr;
                         // Cancel or any other response answers null, and so does a chosen file
                         // with no local path.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (const GRef<GFile> file{gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native))})
                                 if (const GCharPtr path{g_file_get_path(file.get())}) chosen = std::string(path.get());
                         }
                         reply->respond(Outcome::success(std::move(chosen)));
                     }),
                     reply);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void DesktopWindow::register_facilities(CommandTable& table) {
    using namespace facility;
    // Each operation checks the window is still there: a request may arrive as it closes.
    auto need_window = [this]() -> GtkWindow* {
        // window_ is read at call time, so a command that arrives after the window closed throws
        // instead of using a stale pointer.
        if (!window_) throw CommandError("the window is closed");
        return window_;
    };

    table.add(std::string(window_minimize), [need_window](const Args&) -> Json {
        gtk_window_minimize(need_window());
        return nullptr;
    });
    table.add(std::string(window_toggle_maximize), [need_window](const Args&) -> Json {
        GtkWindow* w = need_window();
        if (gtk_window_is_maximized(w))
            gtk_window_unmaximize(w);
        else
            gtk_window_maximize(w);
        return nullptr;
    });
    table.add(std::string(window_close), [this, need_window](const Args&) -> Json {
        need_window();
        // After the answer has gone out, not under the request that asked.
        loop_.post([this] {
            if (window_) gtk_window_destroy(window_);
        });
        return nullptr;
    });
    table.add(std::string(window_hold_close), [this, need_window](const Args&) -> Json {
        need_window();
        stop_waiting_to_close();
        return nullptr;
    });
    table.add(std::string(window_is_maximized),
              [need_window](const Args&) -> Json { return static_cast<bool>(gtk_window_is_maximized(need_window())); });
    table.add(std::string(window_start_dragging), [this, need_window](const Args&) -> Json {
        GtkWindow* w = need_window();
        // Moving needs a recorded pointer press; the move is started with that press's device,
        // button, position and time.
        if (!press_.device) throw CommandError("no pointer press to drag the window from");
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
        gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press_.device.get(), static_cast<int>(press_.button), press_.x,
                                press_.y, press_.time);
        return nullptr;
    });

    table.add_deferred(std::string(dialog_open), [need_window](const Args& args, Respond respond) {
        const std::string title = args.text("title");
        const std::string default_path = args.has("default_path") ? args.text("default_path") : std::string();
        // A missing "directory" means choosing a file.
        const bool directory = args.has("directory") && args.flag("directory");
        show_file_chooser(need_window(), title, default_path, directory, std::move(respond));
    });
    table.add_deferred(std::string(dialog_message), [need_window](const Args& args, Respond respond) {
        const std::string title = args.text("title"), message = args.text("message");
        show_message_box(need_window(), title, message, false, std::move(respond));
    });
    table.add_deferred(std::string(dialog_confirm), [need_window](const Args& args, Respond respond) {
        const std::string title = args.text("title"), message = args.text("message");
        show_message_box(need_window(), title, message, true, std::move(respond));
    });

    // A click on a notification brings the window up and tells the page which agent to show.
    notifier_ = std::make_unique<DesktopNotifier>([this](const std::string& agent) {
        if (window_) gtk_window_present(window_);
        events_.emit(contract::event::notification_clicked, Json{{"agent", agent}});
    });
    table.add(std::string(notify_show), [this](const Args& args) -> Json {
        notifier_->show(args.text("title"), args.text("body"), args.text("agent"));
        return nullptr;
    });

    table.add(std::string(opener_open_url), [](const Args& args) -> Json {
        const std::string url = args.text("url");
        // The scheme is checked first, so open_link only sees allowed links; each refusal or
        // failure text reaches the page as the command's error.
        if (auto refusal = external_link_refusal(url)) throw CommandError(*refusal);
        if (auto failure = open_link(url)) throw CommandError(*failure);
        return nullptr;
    });
}

}  // namespace vexlor
