/*
 * Publishes a system-tray icon with a menu on the session bus, using the StatusNotifierItem
 * interface for the icon and the dbusmenu interface for its menu. Once SessionBus is ready,
 * export_on registers both objects from the embedded introspection XML, owns a per-process bus
 * name and watches for the StatusNotifierWatcher; owning the name and seeing the watcher appear
 * each call register_with_watcher. Handlers holds the static GDBus callbacks, which cast their
 * user data back to the TrayItem and answer from spec_, building properties anew on every request.
 * The menu is a flat list whose entry ids are item indices plus one: clicks come back through
 * Event or EventGroup into choose, and set_menu bumps the revision and emits LayoutUpdated so
 * hosts fetch the layout again.
 */
#include "shell/gtk/tray_item.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace shell::gtk {

namespace {

// Object paths of the icon and the menu; the item's Menu property points hosts at kMenuPath.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Well-known name of the tray host registry; its object lives at /StatusNotifierWatcher.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Introspection data for both exported interfaces. export_on takes interfaces[0] as the item and
// interfaces[1] as the menu, so their order here matters.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)XML";

// Deleter that lets unique_ptr release the parsed node info on every return path of export_on.
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// dbusmenu labels mark mnemonics with "_": a literal one is doubled.
std::string menu_label(const std::string& text) {
  // For example "Save_As" becomes "Save__As", so the host shows the underscore instead of treating
  // A as a mnemonic.
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Straight RGBA rows to the ARGB32 pixels, in network byte order, that the item carries.
GVariant* pixmap(const std::optional<Icon>& icon) {
  // The result is an empty array when there is no icon, when the width is zero, or when the byte
  // count is not width*height*4; a 2x2 icon, for example, needs exactly 16 bytes.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon && icon->width > 0 &&
      icon->rgba.size() == static_cast<std::size_t>(icon->width * icon->height * 4)) {
    std::vector<std::uint8_t> argb(icon->rgba.size());
    // Each pixel is rotated from RGBA to ARGB: bytes R,G,B,A of 10,20,30,255 become 255,10,20,30,
    // which is ARGB32 in big-endian order.
    for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    // Element size 1 for bytes; the new floating variant is taken by the @ay slot of the tuple.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", icon->width, icon->height, bytes);
  }
  return g_variant_builder_end(&list);
}

}  // namespace

// Static trampolines registered with GDBus. Each receives the TrayItem as user data, and because
// it is a nested class it can reach the item's private members.
class TrayItem::Handlers {
 public:
  static void item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayItem*>(data);
    // Every item method gets an empty reply first; only Activate then runs the callback, while
    // ContextMenu, SecondaryActivate and Scroll do nothing else.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::strcmp(method, "Activate") == 0 && self->on_activate_) self->on_activate_();
  }

  static GVariant* item_get(GDBusConnection*, const char*, const char*, const char*,
                            const char* name, GError**, gpointer data) {
    // Property getter for the item interface; item_property returns a new floating variant for
    // GDBus to take.
    return static_cast<TrayItem*>(data)->item_property(name);
  }

  static void menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayItem*>(data);
    // Valid entry ids run from 0, the root, to entries, one per menu item.
    const int entries = static_cast<int>(self->spec_.menu.items.size());
    // GetLayout ignores parentId, the recursion depth and the property filter, and always returns
    // the whole flat menu with the current revision.
    if (std::strcmp(method, "GetLayout") == 0) {
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout()));
    }
    if (std::strcmp(method, "GetGroupProperties") == 0) {
      GVariantIter* ids = nullptr;
      // The property-name list is skipped, so every property of each requested id is returned.
      g_variant_get(parameters, "(aias)", &ids, nullptr);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      int id = 0;
      while (g_variant_iter_next(ids, "i", &id)) {
        // Ids outside 0..entries are left out of the answer rather than reported as errors.
        if (id < 0 || id > entries) continue;
        g_variant_builder_add(&out, "(i@a{sv})", id, self->entry_properties(id));
      }
      g_variant_iter_free(ids);
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    }
    if (std::strcmp(method, "GetProperty") == 0) {
      int id = 0;
      const char* name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      GVariant* props = self->entry_properties(id);
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      // entry_properties returns a floating dictionary; sinking and then unreffing it frees the
      // dictionary after the lookup, while value holds its own reference.
      g_variant_unref(g_variant_ref_sink(props));
      // An out-of-range id gets an empty dictionary, so its lookup fails here; for example
      // GetProperty(99, "label") on a three-item menu returns InvalidArgs.
      if (!value) {
        return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                     G_DBUS_ERROR_INVALID_ARGS,
                                                     "no property %s on item %d", name, id);
      }
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }
    if (std::strcmp(method, "Event") == 0) {
      int id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      const std::string kind = event;
      // The reply goes out before choose runs the item callback. Only "clicked" acts, other event
      // kinds are acknowledged and ignored, and choose skips ids that match no item.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (kind == "clicked") self->choose(id);
      return;
    }
    if (std::strcmp(method, "EventGroup") == 0) {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      std::vector<int> clicked;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      int id = 0;
      const char* event = nullptr;
      GVariant* payload = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, nullptr)) {
        // Each payload is a new reference and is dropped at once. Ids outside 1..entries are
        // returned as idErrors, so both the root id 0 and entries+1 count as errors.
        g_variant_unref(payload);
        if (id < 1 || id > entries) {
          g_variant_builder_add(&errors, "i", id);
        } else if (std::strcmp(event, "clicked") == 0) {
          clicked.push_back(id);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
      // Clicks are dispatched only after the reply is sent, in the order they arrived.
      for (const int entry : clicked) self->choose(entry);
      return;
    }
    // The menu is never rebuilt on demand, so AboutToShow answers false and AboutToShowGroup two
    // empty lists.
    if (std::strcmp(method, "AboutToShow") == 0) {
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }
    if (std::strcmp(method, "AboutToShowGroup") == 0) {
      return g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    }
    // Any method not matched above gets UnknownMethod with its name.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method %s", method);
  }

  static GVariant* menu_get(GDBusConnection*, const char*, const char*, const char*,
                            const char* name, GError**, gpointer data) {
    // Property getter for the dbusmenu object; menu_property ignores the interface and object path
    // it is given.
    return static_cast<TrayItem*>(data)->menu_property(name);
  }

  static void name_acquired(GDBusConnection*, const char*, gpointer data) {
    // Registering announces bus_name_ to the watcher, so this path waits until the name is ours.
    static_cast<TrayItem*>(data)->register_with_watcher();
  }

  static void name_lost(GDBusConnection*, const char* name, gpointer) {
    // With DO_NOT_QUEUE, a name that another connection holds lands here; only a warning is
    // printed and the objects stay exported.
    std::fprintf(stderr, "tray: could not own the bus name %s\n", name);
  }

  static void watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
    auto* item = static_cast<TrayItem*>(data);
    // The watcher may start after the item does. Each time it appears, for example when a panel
    // restarts, the item registers again.
    item->watcher_present_ = true;
    item->register_with_watcher();
  }

  static void watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    // Only the flag is cleared; registration waits for the watcher's next appearance.
    static_cast<TrayItem*>(data)->watcher_present_ = false;
  }

  static void registered(GObject* source, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    // A failed registration only prints a warning, because the watcher appearing later registers
    // the item again.
    if (reply) g_variant_unref(reply);
    if (GErrorPtr error(raw); error) {
      std::fprintf(
          stderr, "tray: the desktop shows no menu-bar icons yet (%s); the icon waits for a host\n",
          error->message);
    }
  }
};

// The export waits for the bus and captures this as a raw pointer, so the item must outlive the
// bus's pending work.
TrayItem::TrayItem(SessionBus& bus, TrayIconSpec spec, ItemChosen on_item, Activated on_activate)
    : spec_(std::move(spec)), on_item_(std::move(on_item)), on_activate_(std::move(on_activate)) {
  // Bus name elements take letters, digits, "_" and "-" only.
  std::string id = spec_.id;
  for (char& c : id) {
    // For example the id "my.app 2" becomes "my_app_2", giving a name such as
    // org.kde.StatusNotifierItem-1234-my_app_2; the pid keeps two running instances apart.
    if (!g_ascii_isalnum(c) && c != '_' && c != '-') c = '_';
  }
  bus_name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), id);
  bus.when_ready([this](GDBusConnection* connection) { export_on(connection); });
}

TrayItem::~TrayItem() {
  // If the bus never connected, nothing was registered. Otherwise each object, the owned name and
  // the watch are released, so GDBus stops calling back into this item.
  if (!connection_) return;
  for (const unsigned id : registrations_)
    g_dbus_connection_unregister_object(connection_.get(), id);
  if (name_owner_) g_bus_unown_name(name_owner_);
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
}

void TrayItem::export_on(GDBusConnection* connection) {
  // Stored before anything else, so register_with_watcher and set_menu use the connection even if
  // the export below fails.
  connection_ = retain(connection);
  GError* raw = nullptr;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(
      g_dbus_node_info_new_for_xml(kIntrospection, &raw));
  GErrorPtr parse_error(raw);
  // If the fixed XML fails to parse, the item stays unexported and only a message is printed.
  if (!node) {
    std::fprintf(stderr, "tray: %s\n", parse_error->message);
    return;
  }
  // Static because GDBus keeps pointers to the vtables while the objects stay registered;
  // set_property is null because every property is read-only.
  static const GDBusInterfaceVTable item_vtable{
      &Handlers::item_call, &Handlers::item_get, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable{
      &Handlers::menu_call, &Handlers::menu_get, nullptr, {}};
  const std::pair<const char*, std::pair<GDBusInterfaceInfo*, const GDBusInterfaceVTable*>>
      objects[] = {
          {kItemPath, {node->interfaces[0], &item_vtable}},
          {kMenuPath, {node->interfaces[1], &menu_vtable}},
      };
  // If the second object fails, the first stays registered and no name is owned, so the icon never
  // reaches a host.
  for (const auto& [path, iface] : objects) {
    GError* raw_error = nullptr;
    const unsigned id = g_dbus_connection_register_object(connection, path, iface.first,
                                                          iface.second, this, nullptr, &raw_error);
    if (GErrorPtr error(raw_error); !id) {
      std::fprintf(stderr, "tray: cannot export %s: %s\n", path,
                   error ? error->message : "unknown error");
      return;
    }
    registrations_.push_back(id);
  }
  // DO_NOT_QUEUE makes a taken name go straight to name_lost instead of waiting in line for it.
  name_owner_ = g_bus_own_name_on_connection(
      connection, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &Handlers::name_acquired,
      &Handlers::name_lost, this, nullptr);
  // If the watcher is already on the bus, watcher_appeared runs soon after this call.
  watcher_watch_ = g_bus_watch_name_on_connection(
      connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &Handlers::watcher_appeared,
      &Handlers::watcher_vanished, this, nullptr);
}

void TrayItem::register_with_watcher() {
  if (!connection_) return;
  // Sends the well-known bus name for the host to find the item under. NO_AUTO_START keeps the bus
  // from launching a watcher, and -1 uses the default call timeout.
  g_dbus_connection_call(connection_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                         &Handlers::registered, nullptr);
}

GVariant* TrayItem::item_property(const char* name) const {
  const std::string_view p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(spec_.id.c_str());
  // Title and the tooltip's text both come from spec_.tooltip; every property is built fresh on
  // each read.
  if (p == "Title") return g_variant_new_string(spec_.tooltip.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconPixmap") return pixmap(spec_.icon);
  if (p == "ToolTip") {
    // ToolTip is (icon name, icon pixmaps, title, description); only the title is filled, with no
    // pixmap.
    return g_variant_new("(s@a(iiay)ss)", "", pixmap(std::nullopt), spec_.tooltip.c_str(), "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  return g_variant_new_string("");  // the icon names: the pixmap is the icon
}

GVariant* TrayItem::menu_property(const char* name) const {
  const std::string_view p = name;
  // dbusmenu protocol version 3; IconThemePath falls through to an empty string list.
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);
}

// Entry 0 is the root; entry i (from 1) is the menu's item i - 1.
GVariant* TrayItem::entry_properties(int entry) const {
  // The root carries only children-display=submenu, and a separator only its type. Other items are
  // labelled, enabled and visible, and an id out of range gets an empty dictionary.
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (entry == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (entry > 0 && entry <= static_cast<int>(spec_.menu.items.size())) {
    const MenuItem& item = spec_.menu.items[static_cast<std::size_t>(entry - 1)];
    if (item.separator) {
      g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      g_variant_builder_add(&props, "{sv}", "label",
                            g_variant_new_string(menu_label(item.text).c_str()));
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
      g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
  }
  return g_variant_builder_end(&props);
}

GVariant* TrayItem::layout() const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Each child is (id, properties, empty children) wrapped in a variant, as the av of the
  // signature requires; a two-item menu, for example, gives children 1 and 2 under root 0.
  for (int entry = 1; entry <= static_cast<int>(spec_.menu.items.size()); ++entry) {
    GVariant* empty = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
    g_variant_builder_add(&children, "v",
                          g_variant_new("(i@a{sv}@av)", entry, entry_properties(entry), empty));
  }
  return g_variant_new("(i@a{sv}av)", 0, entry_properties(0), &children);
}

void TrayItem::choose(int entry) const {
  // Maps an entry id back to a menu item: id 1 is items[0]. Out-of-range ids and separators do
  // nothing.
  if (entry < 1 || entry > static_cast<int>(spec_.menu.items.size())) return;
  const MenuItem& item = spec_.menu.items[static_cast<std::size_t>(entry - 1)];
  if (!item.separator && on_item_) on_item_(item.id);
}

void TrayItem::set_menu(const Menu& menu) {
  spec_.menu = menu;
  // The revision advances even before the bus is up, and the first GetLayout then sees the new
  // menu. Once connected, LayoutUpdated(revision, parent 0) makes hosts ask for the whole layout
  // again.
  ++revision_;
  if (!connection_) return;
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kMenuPath, "com.canonical.dbusmenu",
                                "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
}

}  // namespace shell::gtk
