// A desktop that shows tray icons, as far as a program can tell: owns
// org.kde.StatusNotifierWatcher on the session bus and takes every item's registration. Writes
// "ready" on standard output once it owns the name; ends when its standard input closes.
#include <cstdio>

#include "bus_service.hpp"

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

}  // namespace

int main() {
  return bus_service::serve("org.kde.StatusNotifierWatcher", &on_bus, &on_name, nullptr);
}
