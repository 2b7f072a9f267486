// A page's menu as the main window's menu bar.
#include <cstdio>

#include "shell_commands/menu_store.hpp"

namespace shell_commands {

namespace json = boost::json;

namespace {

constexpr std::string_view kMainWindow = "main";

std::string text_or(const MenuNode& node, std::string_view fallback) {
  return node.text.empty() || node.text == node.predefined ? std::string(fallback) : node.text;
}

// The predefined items that act on the window; the rest (macOS's "BringAllToFront" among them)
// have nothing to do on Linux and are left out.
std::optional<shell::MenuBarItem> predefined_item(const MenuNode& node) {
  shell::MenuBarItem item;
  item.id = node.id;
  item.enabled = node.enabled;
  if (node.predefined == "Separator") {
    item.role = shell::MenuRole::Separator;
  } else if (node.predefined == "Minimize") {
    item.role = shell::MenuRole::Minimize;
    item.text = text_or(node, "Minimize");
  } else if (node.predefined == "Maximize") {
    item.role = shell::MenuRole::Maximize;
    item.text = text_or(node, "Maximize");
  } else if (node.predefined == "CloseWindow") {
    item.role = shell::MenuRole::CloseWindow;
    item.text = text_or(node, "Close Window");
  } else {
    return std::nullopt;
  }
  return item;
}

// Choosing a check item turns it over, as the menu then shows it; the page hears the id.
std::function<void()> choice(const std::shared_ptr<MenuStore>& store, std::uint32_t rid,
                             const MenuNode& node) {
  return [weak = std::weak_ptr<MenuStore>(store), rid, handler = node.handler, id = node.id,
          check = node.kind == "Check"] {
    if (auto held = weak.lock(); held && check) {
      if (auto current = held->get(rid)) {
        current->checked = !current->checked;
        held->update(rid, *current);
      }
    }
    if (handler) (void)handler->send(json::value(id));
  };
}

std::optional<shell::MenuBarItem> item_of(const std::shared_ptr<MenuStore>& store,
                                          std::uint32_t rid, int depth) {
  const auto node = store->get(rid);
  // A menu that holds itself would never end.
  if (!node || depth > 16) return std::nullopt;
  if (node->kind == "Predefined") return predefined_item(*node);
  shell::MenuBarItem item;
  item.id = node->id;
  item.text = node->text;
  item.enabled = node->enabled;
  if (node->kind == "Submenu" || node->kind == "Menu") {
    item.role = shell::MenuRole::Submenu;
    for (const auto child : node->children) {
      if (auto made = item_of(store, child, depth + 1)) item.items.push_back(std::move(*made));
    }
    return item;
  }
  item.role = node->kind == "Check" ? shell::MenuRole::Check : shell::MenuRole::Item;
  item.checked = node->checked;
  item.accelerator = node->accelerator;
  item.activate = choice(store, rid, *node);
  return item;
}

}  // namespace

shell::MenuBar menu_bar_of(const std::shared_ptr<MenuStore>& store, std::uint32_t rid) {
  shell::MenuBar bar;
  const auto top = item_of(store, rid, 0);
  if (!top) return bar;
  // Items given flat, without submenus of their own, go into one "Window" submenu where the
  // first of them stood.
  std::optional<std::size_t> window_menu;
  for (auto& entry : top->items) {
    if (entry.role == shell::MenuRole::Submenu) {
      bar.menus.push_back(std::move(entry));
      continue;
    }
    if (!window_menu) {
      window_menu = bar.menus.size();
      shell::MenuBarItem menu;
      menu.role = shell::MenuRole::Submenu;
      menu.id = "window";
      menu.text = "Window";
      bar.menus.push_back(std::move(menu));
    }
    bar.menus[*window_menu].items.push_back(std::move(entry));
  }
  return bar;
}

void refresh_menu_bar(shell::App& app, const std::shared_ptr<MenuStore>& store) {
  const auto shown = store->shown();
  if (!shown || !app.has_window(kMainWindow)) return;
  if (auto set = app.set_window_menu(kMainWindow, menu_bar_of(store, *shown)); !set) {
    std::fprintf(stderr, "menu: failed to show the changed menu: %s\n",
                 set.error().display().c_str());
  }
}

}  // namespace shell_commands
