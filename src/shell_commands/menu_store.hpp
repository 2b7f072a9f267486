#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace shell_commands {

// One menu or menu item that a page built, by resource id.
struct MenuNode {
  std::string kind;  // "Menu", "Submenu", "MenuItem", "Predefined", "Check", "Icon"
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<std::uint32_t> children;
};

// The menus pages build. Linux has no global application menu, so they live in memory only.
class MenuStore {
 public:
  std::uint32_t add(MenuNode node);
  std::optional<MenuNode> get(std::uint32_t rid) const;
  bool update(std::uint32_t rid, const MenuNode& node);
  void remove(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, MenuNode> nodes_;
};

}  // namespace shell_commands
