// A desktop notification service for the window's notification check: owns
// org.freedesktop.Notifications on the test's private session bus, prints each notification it is
// given, and half a second later reports a click on it, as a user's would be.
#include <gio/gio.h>
// Introspection data for the served interface. call() reads Notify's fourth and fifth arguments as
// summary and body and its seventh as the hints dictionary, and returns an id.
static const char* xml =
  "<node><interface name='org.freedesktop.Notifications'>"
  "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
  "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
  "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
  "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
  "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
  "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
  "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
  "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
  "</interface></node>";
// Set once the name is acquired; click() emits on it.
static GDBusConnection* bus;
// Reports id 1, the id Notify returned, with the "default" action; the NULL destination broadcasts
// the signal.
static gboolean click(gpointer) {
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                "ActionInvoked", g_variant_new("(us)", 1u, "default"), NULL);
  g_print("clicked\n");
  return G_SOURCE_REMOVE;
}
static void call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* p,
                 GDBusMethodInvocation* inv, gpointer) {
  if (g_strcmp0(method, "Notify") == 0) {
    const char *summary, *body;
    // "&s" borrows the string from p without copying it, so it stays valid while p is alive.
    g_variant_get_child(p, 3, "&s", &summary);
    g_variant_get_child(p, 4, "&s", &body);
    GVariant* hints = g_variant_get_child_value(p, 6);
    // When the hints have no image-path, icon stays empty, g_file_test fails, and "(none)" is
    // printed.
    const char* icon = "";
    g_variant_lookup(hints, "image-path", "&s", &icon);
    g_print("notify %s / %s / icon %s\n", summary, body, g_file_test(icon, G_FILE_TEST_EXISTS) ? icon : "(none)");
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 1u));
    // Each Notify schedules its own click half a second later.
    g_timeout_add(500, click, NULL);
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const char* caps[] = {"actions", "body", NULL};
    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "fake", "t", "1", "1.2"));
  } else g_dbus_method_invocation_return_value(inv, NULL);
}
static const GDBusInterfaceVTable vt = {call, NULL, NULL};
// The object is registered only once the name is owned, so no call can arrive before bus is set.
static void acquired(GDBusConnection* c, const char*, gpointer) {
  bus = c;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, NULL);
  g_dbus_connection_register_object(c, "/org/freedesktop/Notifications", info->interfaces[0], &vt, NULL, NULL, NULL);
}
int main() {
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", 0, acquired, NULL, NULL, NULL, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
}
