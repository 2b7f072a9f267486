// A desktop that shows tray icons, as far as a program can tell: owns
// org.kde.StatusNotifierWatcher on the session bus and takes every item's registration. Writes
// "ready" on standard output once it owns the name; ends when its standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr const char* kInterface = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)XML";

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer) {
  if (g_str_equal(name, "ProtocolVersion")) return g_variant_new_int32(0);
  return g_variant_new_boolean(TRUE);
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
  static const GDBusInterfaceVTable vtable{&on_call, &on_property, nullptr, {}};
  g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0],
                                    &vtable, nullptr, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (error) {
    std::fprintf(stderr, "tray host: %s\n", error->message);
    std::_Exit(1);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "tray host: cannot own %s\n", name);
  std::_Exit(1);
}

gboolean on_input(gint fd, GIOCondition, gpointer loop) {
  char buffer[256];
  if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_input, loop);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &on_bus, &on_name,
                                     &on_name_lost, nullptr, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  return 0;
}
