#include "shell/gtk/menu_bar.hpp"

#include <memory>

namespace shell::gtk {

namespace {

// What one item's "activate" handler needs; freed with the handler.
struct Choice {
  const MenuChosen* chosen;
  const MenuBarItem* item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<const Choice*>(data);
  (*choice->chosen)(*choice->item);
}

void free_choice(gpointer data, GClosure*) {
  std::unique_ptr<Choice>(static_cast<Choice*>(data));
}

void connect_choice(GtkWidget* widget, const MenuBarItem& item, const MenuChosen& chosen) {
  auto choice = std::make_unique<Choice>(Choice{&chosen, &item});
  g_signal_connect_data(widget, "activate", G_CALLBACK(&on_activate), choice.release(),
                        &free_choice, GConnectFlags{});
}

GtkWidget* make_menu(const std::vector<MenuBarItem>& items, const MenuChosen& chosen);

GtkWidget* make_item(const MenuBarItem& item, const MenuChosen& chosen) {
  GtkWidget* widget = nullptr;
  switch (item.role) {
    case MenuRole::Separator:
      return gtk_separator_menu_item_new();
    case MenuRole::Submenu:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), make_menu(item.items, chosen));
      break;
    case MenuRole::Check:
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      // Setting the state activates the item: before the handler is there.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      connect_choice(widget, item, chosen);
      break;
    default:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      connect_choice(widget, item, chosen);
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  return widget;
}

GtkWidget* make_menu(const std::vector<MenuBarItem>& items, const MenuChosen& chosen) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(item, chosen));
  }
  return menu;
}

}  // namespace

GtkWidget* make_menu_bar(const MenuBar& bar, const MenuChosen& chosen) {
  GtkWidget* menu_bar = gtk_menu_bar_new();
  for (const auto& menu : bar.menus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), make_item(menu, chosen));
  }
  return menu_bar;
}

}  // namespace shell::gtk
