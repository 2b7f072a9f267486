#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "shell/app.hpp"

namespace tray {

// The three menu texts. The web app replaces the English defaults with the user's language.
struct TrayLabels {
  std::string open = "Open Quevra";
  std::string meetings = "Record meeting notes";
  std::string quit = "Quit Quevra";

  static TrayLabels defaults() { return {}; }
  // Reads the JSON form: an object whose keys `open`, `meetings` and `quit` are all required
  // strings; other keys are ignored. The error is the decoder's message.
  static error::Result<TrayLabels> from_json(const boost::json::value& value);
  // Whether `key` is one of the three keys of the JSON form.
  static bool is_field(std::string_view key) {
    return key == "open" || key == "meetings" || key == "quit";
  }
};

// Creates the menu-bar icon "main" with the default menu.
error::Result<void> setup(shell::App& app);
error::Result<shell::Menu> build_menu(shell::App& app, const TrayLabels& labels);
error::Result<void> set_tray_labels(shell::App& app, const TrayLabels& labels);
// Brings the window "main" to the front; failures are reported on standard error only.
void show_main(shell::App& app);
void on_tray_menu_event(shell::App& app, std::string_view item_id);

}  // namespace tray
