#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "context/asset_table.hpp"
#include "context/grants.hpp"
#include "context/version.hpp"
#include "shell/types.hpp"

namespace context {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct BuildSettings {
  Url dev_url;                // used only by development builds
  std::string frontend_dist;  // relative to the configuration; becomes the asset table
};

// The configured window: the settings that are set; every other one keeps the shell's default.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool maximized = false;
  bool create = true;

  shell::WindowOptions to_options() const;
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none: pages are served exactly as built
  std::optional<std::string> dev_csp;  // none
  bool isolation = false;
  bool asset_protocol = false;
};

struct BundleSettings {
  std::vector<std::string> icons;
};

struct Config {
  Identity identity;
  BuildSettings build;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  BundleSettings bundle;
  boost::json::object plugins;  // plug-in name → its settings
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Everything the shell needs to know about the app, compiled in and assembled once at start-up.
struct AppContext {
  Config config;
  AssetTable assets;
  shell::Icon default_window_icon;
  PackageInfo package_info;
  Grants grants;  // app-capability
};

// The update manifest's address, from the deployment settings of the build.
std::string updater_endpoint();

}  // namespace context

namespace run {

// Builds AppContext from the compiled-in values and the asset table.
context::AppContext inner(context::AssetTable assets);

}  // namespace run
