/*
 * Builds and drives the menu-bar icon. setup creates icon "main" with the default labels,
 * set_tray_labels rebuilds its menu from labels the caller decoded with TrayLabels::from_json, and
 * on_tray_menu_event dispatches a clicked item by its id. The item ids given in build_menu must
 * match those that on_tray_menu_event tests. The window id "main" names the window that show_main
 * raises and that receives the meetings request.
 */
#include "tray/tray.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace tray {

namespace json = boost::json;

namespace {

constexpr std::string_view kTrayId = "main";
constexpr std::string_view kMainWindow = "main";

void log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

error::Result<TrayLabels> TrayLabels::from_json(const json::value& value) {
  if (!value.is_object()) return error::Error::refused("invalid type: expected struct TrayLabels");
  const auto& object = value.get_object();
  TrayLabels labels;
  // Each key is paired with the field it fills, so all three are read under the same rules; the
  // first key that is missing or not a string ends the read with its message.
  for (auto [key, field] :
       {std::pair{"open", &labels.open}, std::pair{"meetings", &labels.meetings},
        std::pair{"quit", &labels.quit}}) {
    const json::value* found = object.if_contains(key);
    if (!found) return error::Error::refused(fmt::format("missing field `{}`", key));
    if (!found->is_string()) {
      return error::Error::refused(
          fmt::format("invalid type for field `{}`: expected a string", key));
    }
    *field = found->get_string();
  }
  return labels;
}

error::Result<shell::Menu> build_menu(shell::App&, const TrayLabels& labels) {
  return shell::Menu{{
      shell::MenuItem::item("open", labels.open),
      shell::MenuItem::item("meetings", labels.meetings),
      shell::MenuItem::make_separator(),
      shell::MenuItem::item("quit", labels.quit),
  }};
}

error::Result<void> setup(shell::App& app) {
  const TrayLabels labels = TrayLabels::defaults();
  shell::Menu menu = TRY(build_menu(app, labels));
  shell::TrayIconSpec spec{std::string(kTrayId), "Quevra", std::move(menu),
                           app.default_window_icon()};
  return app.create_tray(spec);
}

error::Result<void> set_tray_labels(shell::App& app, const TrayLabels& labels) {
  // A vanished icon is reported before any menu is built for it.
  if (!app.has_tray(kTrayId)) return error::Error::failed("the tray icon is gone");
  auto menu = build_menu(app, labels);
  if (!menu)
    return error::Error::failed(
        fmt::format("failed to build the tray menu: {}", menu.error().display()));
  if (auto set = app.set_tray_menu(kTrayId, *menu); !set) {
    return error::Error::failed(
        fmt::format("failed to update the tray menu: {}", set.error().display()));
  }
  return error::ok();
}

void show_main(shell::App& app) {
  // log_line returns void, so this both logs and leaves.
  if (!app.has_window(kMainWindow)) return log_line("tray: the main window is gone");
  (void)app.unminimize_window(kMainWindow);
  // A window that could not be shown is not focused.
  if (auto shown = app.show_window(kMainWindow); !shown) {
    return log_line(
        fmt::format("tray: failed to show the main window: {}", shown.error().display()));
  }
  if (auto focused = app.focus_window(kMainWindow); !focused) {
    log_line(fmt::format("tray: failed to focus the main window: {}", focused.error().display()));
  }
}

void on_tray_menu_event(shell::App& app, std::string_view item_id) {
  if (item_id == "open") return show_main(app);
  if (item_id == "meetings") {
    show_main(app);
    // The window is raised first so that the view it is asked to open is visible; the event
    // carries no payload.
    if (auto emitted = app.emit_to(kMainWindow, "tray:open-meetings", nullptr); !emitted) {
      log_line(
          fmt::format("tray: failed to request the meetings view: {}", emitted.error().display()));
    }
    return;
  }
  if (item_id == "quit") return app.exit(0);
  // An unknown id is only logged; nothing else happens.
  log_line(fmt::format("tray: unhandled menu item {}", item_id));
}

}  // namespace tray
