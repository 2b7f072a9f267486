#pragma once

// The windowed shell as the program sees it: GTK and WebKitGTK live in a module of their own,
// loaded only when windows are asked for, so that the headless program never maps them. This
// header is all the program and the module share, and it names no GTK type.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace context {
class AssetTable;
}

namespace shell::gtk {

struct GtkAppOptions {
  std::string product_name;
  std::string version;                          // "MAJOR.MINOR.PATCH"
  std::string identifier;                       // names the desktop entry, for the launcher count
  const context::AssetTable* assets = nullptr;  // lives as long as the app
  std::vector<WindowOptions> configured_windows;
  // Let a WebDriver control the windows: "main" is the first window it gets.
  bool automation = false;
};

// What the module's entry point takes and fills in.
struct CreateRequest {
  std::shared_ptr<runtime::Runtime> runtime;
  std::filesystem::path app_data_dir;
  GtkAppOptions options;
  error::Result<std::unique_ptr<App>> app =
      error::Error::failed("the windowed shell was not built");
};

// The module's file, beside the executable, and its one entry point: a C name, found by dlsym.
inline constexpr const char* kModuleFile = "quevra-shell-gtk.so";
inline constexpr const char* kEntryPoint = "quevra_shell_gtk_create";
using EntryPoint = void (*)(CreateRequest*);

}  // namespace shell::gtk
