#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/session_bus.hpp"
#include "shell/types.hpp"

namespace shell::gtk {

// A menu-bar icon as a StatusNotifierItem with its menu over com.canonical.dbusmenu, exported on
// the session bus and registered with the desktop's StatusNotifierWatcher (when there is one;
// without a host the item waits, and only a warning is written).
class TrayItem {
 public:
  using ItemChosen = std::function<void(std::string item_id)>;
  using Activated = std::function<void()>;

  TrayItem(SessionBus& bus, TrayIconSpec spec, ItemChosen on_item, Activated on_activate);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  void set_menu(const Menu& menu);

  // Whether the desktop has a host for such icons (its StatusNotifierWatcher is on the bus).
  bool host_present() const { return watcher_present_; }

 private:
  class Handlers;
  friend class Handlers;

  void export_on(GDBusConnection* connection);
  void register_with_watcher();
  GVariant* item_property(const char* name) const;
  GVariant* menu_property(const char* name) const;
  GVariant* layout() const;
  GVariant* entry_properties(int entry) const;
  void choose(int entry) const;

  TrayIconSpec spec_;
  ItemChosen on_item_;
  Activated on_activate_;
  GObjectPtr<GDBusConnection> connection_;
  std::string bus_name_;
  std::uint32_t revision_ = 1;
  std::vector<unsigned> registrations_;
  unsigned name_owner_ = 0;
  unsigned watcher_watch_ = 0;
  bool watcher_present_ = false;
};

}  // namespace shell::gtk
