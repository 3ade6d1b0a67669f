/*
 * Decides at construction whether this start owns the application id. If registration fails, it is
 * neither primary nor handed over; if registration is remote, it activates the owner and marks the
 * hand-over; if local, it becomes primary and routes later activations to the show callback.
 * release() gives up the primary role once, dropping the signal handler and asking the bus daemon
 * to free the name, and the destructor calls it before dropping the application.
 */
#include "window/single_instance_gtk.hpp"

#include <string>

#include <gtk/gtk.h>

#include "base/log.hpp"

namespace vexlor {

SingleInstance::SingleInstance(const char* app_id)
    : app_(G_APPLICATION(gtk_application_new(app_id, G_APPLICATION_DEFAULT_FLAGS))) {
    GError* error = nullptr;
    if (!g_application_register(app_, nullptr, &error)) {
        log::warning(std::string("could not register ") + app_id + " on the session bus (" +
                     (error ? error->message : "no reason given") + "); a second start will open a second window");
        g_clear_error(&error);
        return;
    }
    if (g_application_get_is_remote(app_)) {
        // The request goes out asynchronously: it must have left before this process ends.
        g_application_activate(app_);
        if (GDBusConnection* bus = g_application_get_dbus_connection(app_))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        handed_over_ = true;
        return;
    }
    primary_ = true;
    // The handler reads show_ at each activation, so on_activate may be set after construction.
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* self = static_cast<SingleInstance*>(data);
                         log::info("started again: bringing the window to the front");
                         if (self->show_) self->show_();
                     }),
                     this);
}

SingleInstance::~SingleInstance() {
    release();
    g_object_unref(app_);
}

void SingleInstance::release() {
    // Clearing primary_ first makes any later call, including the destructor's, return here.
    if (!primary_) return;
    primary_ = false;
    g_signal_handlers_disconnect_by_data(app_, this);
    GDBusConnection* bus = g_application_get_dbus_connection(app_);
    if (!bus) return;
    GError* error = nullptr;
    // Waits at most 2000 ms; the reply's code is not examined, only whether the call failed.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "ReleaseName", g_variant_new("(s)", g_application_get_application_id(app_)),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) {
        log::warning(std::string("could not give up the application id on the session bus: ") + error->message);
        g_error_free(error);
    }
}

}  // namespace vexlor
