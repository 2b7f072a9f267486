/*
 * Builds GTK menu bars and their menus from trees of MenuBarItem, where submenus recurse through
 * make_item and make_menu. Every clickable or check item gets an "activate" handler that carries
 * pointers to its item and to the chosen callback, so both must outlive the widgets. Accelerator
 * strings in the pages' form are turned into GTK's syntax first, and any string that fails to
 * convert leaves the item without a shortcut.
 */
#include "shell/gtk/menu_bar.hpp"

#include <cctype>
#include <memory>
#include <string>

namespace shell::gtk {

namespace {

// What one item's "activate" handler needs; freed with the handler.
struct Choice {
  // Pointers, not copies: the callback and the item must stay alive for as long as the handler can
  // fire.
  const MenuChosen* chosen;
  const MenuBarItem* item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<const Choice*>(data);
  (*choice->chosen)(*choice->item);
}

// Wrapping the pointer in a temporary unique_ptr deletes the Choice when GLib destroys the
// closure.
void free_choice(gpointer data, GClosure*) {
  std::unique_ptr<Choice>(static_cast<Choice*>(data));
}

void connect_choice(GtkWidget* widget, const MenuBarItem& item, const MenuChosen& chosen) {
  auto choice = std::make_unique<Choice>(Choice{&chosen, &item});
  // release passes ownership to GLib, which later frees it through free_choice.
  g_signal_connect_data(widget, "activate", G_CALLBACK(&on_activate), choice.release(),
                        &free_choice, GConnectFlags{});
}

// Declared ahead of make_item because submenus make the two functions call each other.
GtkWidget* make_menu(const std::vector<MenuBarItem>& items, const MenuChosen& chosen,
                     GtkAccelGroup* keys);

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Items with no accelerator, no accel group, or a string that won't convert or parse get no
// shortcut; key stays 0 in each failing case.
void add_accelerator(GtkWidget* widget, const MenuBarItem& item, GtkAccelGroup* keys) {
  if (!item.accelerator || !keys) return;
  const std::string parsed = gtk_accelerator(*item.accelerator);
  guint key = 0;
  GdkModifierType mods{};
  if (!parsed.empty()) gtk_accelerator_parse(parsed.c_str(), &key, &mods);
  if (key == 0) return;
  gtk_widget_add_accelerator(widget, "activate", keys, key, mods, GTK_ACCEL_VISIBLE);
}

GtkWidget* make_item(const MenuBarItem& item, const MenuChosen& chosen, GtkAccelGroup* keys) {
  GtkWidget* widget = nullptr;
  switch (item.role) {
    case MenuRole::Separator:
      return gtk_separator_menu_item_new();
    case MenuRole::Submenu:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      // A submenu item has no handler of its own, and its nested menu shares the same accel group.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), make_menu(item.items, chosen, keys));
      break;
    case MenuRole::Check:
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      // Setting the state activates the item: before the handler is there.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      connect_choice(widget, item, chosen);
      break;
    // Only plain items get accelerators; check items never do.
    default:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      connect_choice(widget, item, chosen);
      add_accelerator(widget, item, keys);
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  return widget;
}

GtkWidget* make_menu(const std::vector<MenuBarItem>& items, const MenuChosen& chosen,
                     GtkAccelGroup* keys) {
  GtkWidget* menu = gtk_menu_new();
  if (keys) gtk_menu_set_accel_group(GTK_MENU(menu), keys);
  for (const auto& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(item, chosen, keys));
  }
  return menu;
}

}  // namespace

// Converts a string such as "CmdOrCtrl+Shift+S" to "<Primary><Shift>s", or returns empty if it
// can't. The search for '+' starts one character past each part's start, so a part never comes out
// empty; "Ctrl++", for example, yields the part "+", which is rejected.
std::string gtk_accelerator(std::string_view accelerator) {
  std::string mods;
  std::string key;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    const std::size_t plus = accelerator.find('+', start + 1);
    const std::size_t end = plus == std::string_view::npos ? accelerator.size() : plus;
    const std::string part = lower(accelerator.substr(start, end - start));
    // Nothing may follow the key: "A+Ctrl" gives an empty string.
    if (!key.empty()) return {};  // a key must come last
    if (part == "cmdorctrl" || part == "commandorcontrol" || part == "ctrl" || part == "control" ||
        part == "cmd" || part == "command" || part == "super" || part == "meta") {
      // Linux has no Command key: the pages' Command is the Control key, as GTK's <Primary>.
      mods += part == "super" || part == "meta" ? "<Super>" : "<Primary>";
    } else if (part == "shift") {
      mods += "<Shift>";
    } else if (part == "alt" || part == "option") {
      mods += "<Alt>";
    } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
      key = part;
    } else if (part.size() >= 2 && part[0] == 'f' &&
               part.find_first_not_of("0123456789", 1) == std::string::npos) {
      key = "F" + part.substr(1);
    } else {
      return {};
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers without a key, as in "Ctrl+Shift", give an empty string.
  return key.empty() ? std::string() : mods + key;
}

// Each top-level entry goes through make_item, so its role decides whether it gets a submenu, a
// handler, or nothing.
GtkWidget* make_menu_bar(const MenuBar& bar, const MenuChosen& chosen, GtkAccelGroup* keys) {
  GtkWidget* menu_bar = gtk_menu_bar_new();
  for (const auto& menu : bar.menus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), make_item(menu, chosen, keys));
  }
  return menu_bar;
}

}  // namespace shell::gtk
