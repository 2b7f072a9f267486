#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/types.hpp"

namespace shell::gtk {

// What the window does when the user chooses an item of its menu bar.
using MenuChosen = std::function<void(const MenuBarItem& item)>;

// A GtkMenuBar showing `bar` (a floating reference, as GTK's constructors give). `bar` and
// `chosen` must outlive the widget: its items point into them. Items with an accelerator get
// their key in `keys`, the window's accelerator group.
GtkWidget* make_menu_bar(const MenuBar& bar, const MenuChosen& chosen, GtkAccelGroup* keys);

// GTK's form of a page's accelerator ("CmdOrCtrl+Shift+Q" is "<Primary><Shift>q"); empty when
// the text names no key GTK knows.
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace shell::gtk
