#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct PhysicalPosition {
  int x = 0;
  int y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

// What a window is created with. Sizes are logical pixels; `position` is physical.
struct WindowOptions {
  std::string label;
  std::string url;  // a page of the app, e.g. "index.html" or "index.html#/meeting-prompt"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorations = true;
  // Whether the desktop may draw its drop shadow around the window.
  bool shadow = true;
  bool always_on_top = false;
  // Whether showing the window for the first time takes the focus.
  bool focus = true;
  // Whether the web view holds the window's keyboard focus from the start; when false it gets it
  // once the user activates the window.
  bool focus_web_view = true;
  // Whether the click that activates an inactive window also reaches the page.
  bool accept_first_mouse = true;
  bool visible = true;
  bool maximized = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<PhysicalPosition> position;
};

// What the shell can tell about one window. Positions and sizes are physical pixels.
struct WindowInfo {
  std::string title;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1.0;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool dark_theme = false;
};

struct MenuItem {
  std::string id;    // empty for a separator
  std::string text;  // empty for a separator
  bool separator = false;
  static MenuItem item(std::string id, std::string text) {
    return {std::move(id), std::move(text), false};
  }
  static MenuItem make_separator() { return {{}, {}, true}; }
};

struct Menu {
  std::vector<MenuItem> items;
};

// What an entry of a window's menu bar is. The window roles act on the window that shows the bar.
enum class MenuRole { Item, Check, Submenu, Separator, Minimize, Maximize, CloseWindow };

struct MenuBarItem {
  MenuRole role = MenuRole::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  // The key that chooses the item while its window has the focus, in the pages' form
  // ("CmdOrCtrl+Q"); shown beside the item's text.
  std::optional<std::string> accelerator;
  std::vector<MenuBarItem> items;  // of a submenu
  // Runs on the main thread when the user chooses an item or a check item.
  std::function<void()> activate;
};

// A window's menu bar: its top-level entries, each a submenu.
struct MenuBar {
  std::vector<MenuBarItem> menus;
};

// A desktop notification.
struct Notification {
  std::string title;
  std::string body;
};

struct Icon {
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
  int width = 0;
  int height = 0;
};

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  Menu menu;
  std::optional<Icon> icon;
};

}  // namespace shell
