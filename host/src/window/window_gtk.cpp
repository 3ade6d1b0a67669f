#include "window/window_gtk.hpp"

#include <algorithm>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "base/log.hpp"
#include "bridge/run_key.hpp"
#include "window/glib_loop.hpp"

namespace vexlor {

namespace {

constexpr int initial_width = 1440, initial_height = 900;
constexpr int minimum_width = 1000, minimum_height = 640;
// How long the window system's close waits for the page to say it is asking the user.
constexpr guint close_answer_ms = 2000;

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

}  // namespace

DesktopWindow::DesktopWindow(GLibMainLoop& loop, WebViewEventSink& events, CommandTable& commands,
                             const WindowOptions& options, const std::string& test_script_source,
                             std::function<void()> on_destroyed)
    : loop_(loop),
      events_(events),
      protocol_(Protocol::keyed(commands, make_run_key())),
      on_destroyed_(std::move(on_destroyed)) {
    build_window();
    build_web_view(options, test_script_source);
    register_facilities(commands);
}

DesktopWindow::~DesktopWindow() {
    // Gone with its owner: nobody is left to hear about it.
    on_destroyed_ = nullptr;
    if (window_) gtk_window_destroy(window_);
}

void DesktopWindow::build_window() {
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window_, "Vexlor");
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_default_size(window_, initial_width, initial_height);
    gtk_widget_set_size_request(GTK_WIDGET(window_), minimum_width, minimum_height);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "vexlor-window");

    const GRef<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window.vexlor-window { background-color: #121110; }", -1);
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                               GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // Remembers each button press before the page sees it: "start dragging" arrives later, over
    // the bridge, and the window system wants the press that began the drag.
    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    g_signal_connect(presses, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
                         if (gdk_event_get_event_type(event) != GDK_BUTTON_PRESS) return FALSE;
                         Press& press = static_cast<DesktopWindow*>(self)->press_;
                         press.device = add_ref(gdk_event_get_device(event));
                         press.button = gdk_button_event_get_button(event);
                         gdk_event_get_position(event, &press.x, &press.y);
                         press.time = gdk_event_get_time(event);
                         return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(window_), presses);

    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* me = static_cast<DesktopWindow*>(self);
                         me->place_centred();
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(me->window_));
                         g_signal_connect_swapped(surface, "layout",
                                                  G_CALLBACK(+[](DesktopWindow* w) { w->report_size(); }), me);
                     }),
                     this);
    g_signal_connect_swapped(window_, "notify::maximized", G_CALLBACK(+[](DesktopWindow* me) { me->report_size(); }),
                             this);
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](DesktopWindow* me) { me->on_destroyed(); }), this);
    g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);
}

// The window system's close (its button, Alt+F4, the task bar) goes to the page, which asks as
// its own Close does: only the page knows which agents are working. It closes through
// window.close, or holds the window with window.hold_close while the user decides. A page that
// says nothing in time (still loading, hung, gone) must not keep the window from closing.
gboolean DesktopWindow::on_close_request(GtkWindow*, gpointer self) {
    auto* me = static_cast<DesktopWindow*>(self);
    me->events_.emit(contract::event::window_close_requested, Json::object());
    if (!me->close_unanswered_)
        me->close_unanswered_.reset(g_timeout_add(
            close_answer_ms,
            +[](gpointer self) -> gboolean {
                auto* me = static_cast<DesktopWindow*>(self);
                me->close_unanswered_.forget();
                log::warning("the page did not answer the request to close the window; closing it");
                if (me->window_) gtk_window_destroy(me->window_);
                return G_SOURCE_REMOVE;
            },
            me));
    return TRUE;
}

void DesktopWindow::stop_waiting_to_close() { close_unanswered_.reset(); }

// Without a frame the window system offers no border to resize by: thin handles along the edges
// and corners start a native resize instead. Hidden while maximized.
void DesktopWindow::add_resize_handles(GtkWidget* overlay) {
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
        gtk_widget_set_size_request(widget, is_corner || h.h != GTK_ALIGN_FILL ? (is_corner ? corner : thickness) : -1,
                                    is_corner || h.v != GTK_ALIGN_FILL ? (is_corner ? corner : thickness) : -1);
        gtk_widget_set_halign(widget, h.h);
        gtk_widget_set_valign(widget, h.v);
        gtk_widget_set_cursor_from_name(widget, h.cursor);
        g_object_set_data(G_OBJECT(widget), "vexlor-edge", GINT_TO_POINTER(h.edge));
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
        g_signal_connect(click, "pressed", G_CALLBACK(begin_resize), nullptr);
        gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), widget);
        handles_[i] = widget;
    }
}

// GTK 4 leaves placement to the window system. X11 lets a program choose, so the window starts
// centred on the primary monitor there; Wayland compositors place new windows themselves.
void DesktopWindow::place_centred() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    if (!GDK_IS_X11_DISPLAY(display)) return;
    GdkMonitor* monitor = gdk_x11_display_get_primary_monitor(display);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_default_size(window_, &width, &height);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const int x = area.x + std::max(0, (area.width - width) / 2);
    const int y = area.y + std::max(0, (area.height - height) / 2);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
#endif
}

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
    const bool maximized_changed = now.maximized != reported_.maximized || reported_.width < 0;
    reported_ = now;
    if (maximized_changed)
        for (GtkWidget* handle : handles_) gtk_widget_set_visible(handle, !now.maximized);
    Json payload = Json::object();
    payload["maximized"] = now.maximized;
    events_.emit(contract::event::window_resized, std::move(payload));
}

void DesktopWindow::on_destroyed() {
    // Nothing survives the window; whoever asked to close it has been heard.
    stop_waiting_to_close();
    events_.attach(nullptr);
    view_ = nullptr;
    window_ = nullptr;
    if (auto hook = std::exchange(on_destroyed_, nullptr)) hook();
}

void DesktopWindow::show() { gtk_window_present(window_); }

}  // namespace vexlor
