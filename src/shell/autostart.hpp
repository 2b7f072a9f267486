#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace shell::autostart {

// Launch at login through an XDG autostart entry: the desktop starts every entry of
// $XDG_CONFIG_HOME/autostart/ when the user logs in.
struct Entry {
  std::filesystem::path path;     // <config>/autostart/<desktop id>.desktop
  std::string name;               // shown by the desktop's start-up settings
  std::filesystem::path program;  // started with no arguments
};

// The entry of the app `desktop_id` in the user's configuration folder.
error::Result<Entry> entry_for(std::string_view desktop_id, std::string name,
                               std::filesystem::path program);

// The entry's text; an error when the program's path cannot be written in an Exec line.
error::Result<std::string> entry_text(const Entry& entry);

// Writes the entry whole (or leaves what was there), replacing an older one.
error::Result<void> enable(const Entry& entry);
// Removes the entry; nothing to remove is no error.
error::Result<void> disable(const Entry& entry);
bool is_enabled(const Entry& entry);

}  // namespace shell::autostart
