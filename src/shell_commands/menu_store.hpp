#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell_commands {

// One menu or menu item that a page built, by resource id.
struct MenuNode {
  std::string kind;  // "Menu", "Submenu", "MenuItem", "Predefined", "Check", "Icon"
  std::string id;
  std::string text;
  std::string predefined;  // of a "Predefined" item: "Minimize", "Separator", ...
  // Where the page hears that the user chose the item: its id is sent there.
  std::optional<shell::Channel> handler;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<std::uint32_t> children;
};

// The menus pages build, and which of them the main window shows as its menu bar.
class MenuStore {
 public:
  std::uint32_t add(MenuNode node);
  std::optional<MenuNode> get(std::uint32_t rid) const;
  bool update(std::uint32_t rid, const MenuNode& node);
  void remove(std::uint32_t rid);
  void set_shown(std::optional<std::uint32_t> rid);
  std::optional<std::uint32_t> shown() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, MenuNode> nodes_;
  std::optional<std::uint32_t> shown_;
};

}  // namespace shell_commands

namespace shell_commands {

// The menu bar that shows the menu `rid` of `store`: its submenus as they are, its other items
// gathered into a "Window" submenu. Choosing an item sends its id on the item's handler channel.
shell::MenuBar menu_bar_of(const std::shared_ptr<MenuStore>& store, std::uint32_t rid);

// Shows the store's menu again on the main window after a change to it, if one is shown.
void refresh_menu_bar(shell::App& app, const std::shared_ptr<MenuStore>& store);

}  // namespace shell_commands
