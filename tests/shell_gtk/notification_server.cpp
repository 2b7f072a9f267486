// A desktop notification service of the test's own: owns org.freedesktop.Notifications on the
// session bus and writes every notification it is given as a JSON line on standard output
// ({"ready": true} first, once it owns the name). It ends when its standard input closes.
#include <cstdio>
#include <string>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "bus_service.hpp"

namespace {

namespace json = boost::json;

// Introspection data for the freedesktop Notifications interface. Notify's arguments are app name,
// replaced id, icon, summary, body, actions, hints and timeout, and it returns the id.
constexpr const char* kInterface = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

// State shared with every method call through the registration's user data.
struct Server {
  // Starts at 1 and grows by one with each Notify, so the first notification gets id 1, the second
  // gets 2, and so on.
  guint32 next_id = 1;
};

// Flushes after each line, because stdout to a pipe is block-buffered and the reading test would
// otherwise wait for the buffer to fill.
void write_line(const json::value& line) {
  const std::string text = json::serialize(line);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* server = static_cast<Server*>(data);
  const std::string name = method;
  if (name == "Notify") {
    const gchar* app = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // "&s" borrows the strings inside parameters without copying them. The pointers therefore stay
    // valid only while parameters lives, which covers the write below.
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    write_line(json::object{{"app", app}, {"title", summary}, {"body", body}});
    // The post-increment returns the current id and then advances it for the next call.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", server->next_id++));
  } else if (name == "GetCapabilities") {
    // Advertises only body support; the array ends with null, as the ^as format needs.
    const gchar* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "quevra-test", "quevra", "1", "1.2"));
  } else {
    // CloseNotification, and any other method, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
  // Static, so the table outlives the registration, which keeps a pointer to it.
  static const GDBusInterfaceVTable vtable{&on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                    node->interfaces[0], &vtable, data, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (error) {
    std::fprintf(stderr, "notification server: %s\n", error->message);
    std::_Exit(1);
  }
}

// Runs once the name is owned; the ready line tells the reading test that notifications sent from
// now on will be answered.
void on_name(GDBusConnection*, const gchar*, gpointer) {
  write_line(json::object{{"ready", true}});
}

}  // namespace

int main() {
  // server lives on main's stack for as long as serve runs its loop, so the pointer handed to
  // on_call stays valid.
  Server server;
  return bus_service::serve("org.freedesktop.Notifications", &on_bus, &on_name, &server);
}
