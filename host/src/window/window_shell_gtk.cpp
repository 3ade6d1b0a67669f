#include <csignal>

#include <glib-unix.h>

#include "platform/program_env.hpp"
#include "bridge/shell.hpp"
#include "platform/files.hpp"
#include "window/glib_loop.hpp"
#include "window/single_instance_gtk.hpp"
#include "window/window_gtk.hpp"

namespace vexlor {

namespace {

// Virtual displays, remote desktops and Xvfb have no render node: GL there is Mesa's software
// rasteriser, slower than drawing in software directly.
bool has_render_node() {
    const GOwned<GDir, g_dir_close> dri(g_dir_open("/dev/dri", 0, nullptr));
    if (dri) {
        while (const char* name = g_dir_read_name(dri.get()))
            if (g_str_has_prefix(name, "renderD")) return true;
    }
    return false;
}

// Workaround: with no GPU GTK 4.8's GL renderer shows the web view's frames as nothing at all,
// leaving a blank window; cairo is as fast as software GL there. The user's own GSK_RENDERER
// wins. Can go once GTK's GL path imports WebKit's frames under software rendering.
void prefer_cairo() {
    // The host's alone: agents and the tools they start draw with whatever the user chose.
    if (!g_getenv("GSK_RENDERER")) set_for_host_only("GSK_RENDERER", "cairo");
}

// Opens the display. Without a GPU, GDK's probe of GL at start (about 60 ms, to pick a window
// visual for a GL renderer that cairo drawing never uses) is skipped unless the user set
// GDK_DEBUG. The variable goes again before any session could inherit it.
bool open_display(bool software_rendering) {
    const bool skip_gl = software_rendering && !g_getenv("GDK_DEBUG");
    if (skip_gl) g_setenv("GDK_DEBUG", "gl-disable", TRUE);
    const bool opened = gtk_init_check();
    if (skip_gl) g_unsetenv("GDK_DEBUG");
    return opened;
}

void destroy_every_window() {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = g_list_model_get_n_items(toplevels); i > 0; --i) {
        const GRef<GtkWindow> window(GTK_WINDOW(g_list_model_get_item(toplevels, i - 1)));
        gtk_window_destroy(window.get());
    }
}

class WindowShell : public Shell {
public:
    WindowShell(WindowOptions options, std::string test_script_source, std::unique_ptr<SingleInstance> instance)
        : options_(std::move(options)),
          test_script_source_(std::move(test_script_source)),
          instance_(std::move(instance)) {}

    ~WindowShell() override {
        remove_signal_sources();
        window_.reset();
    }

    MainLoop& loop() override { return loop_; }
    EventSink& events() override { return events_; }

    std::optional<std::string> open(CommandTable& commands, std::function<void()> on_end) override {
        window_ =
            std::make_unique<DesktopWindow>(loop_, events_, commands, options_, test_script_source_, std::move(on_end));
        auto close_on_signal = +[](gpointer self) -> gboolean {
            static_cast<WindowShell*>(self)->close();
            return G_SOURCE_CONTINUE;
        };
        on_term_.reset(g_unix_signal_add(SIGTERM, close_on_signal, this));
        on_int_.reset(g_unix_signal_add(SIGINT, close_on_signal, this));
        instance_->on_activate([this] {
            if (window_) window_->show();
        });
        window_->show();
        return std::nullopt;
    }

    void run() override {
        loop_.run();
        // A restart's new program must find the id free, even while this one still shuts down.
        instance_->release();
        remove_signal_sources();
    }

    // Every window goes, dialogs too; the main window's going ends the program.
    void close() override { loop_.post(destroy_every_window); }

    void stop() override {
        events_.attach(nullptr);
        loop_.quit();
    }

private:
    void remove_signal_sources() {
        on_term_.reset();
        on_int_.reset();
    }

    WindowOptions options_;
    std::string test_script_source_;
    GLibMainLoop loop_;
    WebViewEventSink events_{loop_};
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<DesktopWindow> window_;
    GSourceId on_term_, on_int_;
};

}  // namespace

std::unique_ptr<Shell> make_window_shell(const WindowOptions& options, std::string& error) {
    std::string test_script_source;
    if (!options.test_script.empty()) {
        std::string problem;
        try {
            if (!read_file_if_present(options.test_script, test_script_source)) problem = "no such file";
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            error = "could not read the test script " + options.test_script + ": " + problem;
            return nullptr;
        }
    }
    g_set_prgname(app_id);
    g_set_application_name("Vexlor");
    WindowOptions chosen = options;
    chosen.software_rendering = !has_render_node();
    if (chosen.software_rendering) prefer_cairo();
    if (!open_display(chosen.software_rendering)) {
        const char* x11 = g_getenv("DISPLAY");
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        error = std::string("could not open the window: the display cannot be opened (DISPLAY=") + (x11 ? x11 : "") +
                ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")";
        return nullptr;
    }
    auto instance = std::make_unique<SingleInstance>(app_id);
    if (instance->handed_over()) return nullptr;  // with no error: the first window shows instead
    return std::make_unique<WindowShell>(std::move(chosen), std::move(test_script_source), std::move(instance));
}

}  // namespace vexlor
