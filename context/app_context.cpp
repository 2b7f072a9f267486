/*
 * Assembles the app description the shell starts from, out of values fixed at build time. The
 * update host, app version and update public key must be defined by the build, or compilation
 * stops. configuration() gathers identity, the development URL, the single main window, the bundle
 * icons and the plug-in settings. run::inner joins that with the asset table, the default icon,
 * package data and the app-capability grants. must turns a failed parse of a built-in value into
 * an exception, so a bad build setting fails at start-up.
 */
#include "context/app_context.hpp"

#include <stdexcept>

#include "context/default_icon.hpp"

#ifndef QUEVRA_UPDATE_HOST
#error "QUEVRA_UPDATE_HOST is a build setting"
#endif
#ifndef QUEVRA_APP_VERSION
#error "QUEVRA_APP_VERSION is a build setting"
#endif
#ifndef QUEVRA_UPDATE_PUBKEY
#error "QUEVRA_UPDATE_PUBKEY is a build setting"
#endif

namespace context {

namespace json = boost::json;

namespace {

constexpr const char* kProductName = "Quevra";
constexpr const char* kVersion = QUEVRA_APP_VERSION;
constexpr const char* kIdentifier = "com.quevra.desktop";
constexpr const char* kDevUrl = "http://localhost:1420/";

// Takes the result by value and moves the value out; the error's display text becomes the
// exception message.
template <class T>
T must(error::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().display());
  return std::move(result).value();
}

WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = kProductName;
  window.width = 1280;
  window.height = 800;
  window.min_width = 960;
  window.min_height = 600;
  window.maximized = true;
  window.create = true;
  return window;
}

json::object plugin_settings() {
  json::object plugins;
  // Registers the "quevra" link scheme for the desktop deep-link plug-in.
  plugins["deep-link"] =
      json::object{{"desktop", json::object{{"schemes", json::array{"quevra"}}}}};
  // The updater gets exactly one endpoint, built from the host setting, plus the build's public
  // key; on Windows it installs in passive mode.
  plugins["updater"] = json::object{{"endpoints", json::array{updater_endpoint()}},
                                    {"pubkey", QUEVRA_UPDATE_PUBKEY},
                                    {"windows", json::object{{"installMode", "passive"}}}};
  return plugins;
}

Config configuration() {
  Config config;
  config.identity = {kProductName, kVersion, kIdentifier};
  // The development URL is parsed here, so a malformed constant throws when configuration() runs.
  config.build = {must(Url::parse(kDevUrl)), "../dist"};
  config.windows = {main_window()};
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.plugins = plugin_settings();
  return config;
}

}  // namespace

// Copies only the fields the shell's options carry; max_width, max_height and create are not part
// of the result.
shell::WindowOptions WindowConfig::to_options() const {
  shell::WindowOptions options;
  options.label = label;
  options.url = url;
  options.title = title;
  options.width = width;
  options.height = height;
  options.min_width = min_width;
  options.min_height = min_height;
  options.maximized = maximized;
  return options;
}

std::string updater_endpoint() {
  return std::string("https://") + QUEVRA_UPDATE_HOST +
         "/storage/v1/object/public/desktop-releases/desktop/latest.json";
}

}  // namespace context

namespace run {

context::AppContext inner(context::AssetTable assets) {
  context::AppContext app_context{
      .config = context::configuration(),
      .assets = std::move(assets),
      .default_window_icon = context::default_window_icon(),
      .package_info = {context::kProductName,
                       context::must(context::SemVer::parse(context::kVersion)), "",
                       "Quevra desktop app (local docs vault editor)", "quevra-desktop"},
      .grants = context::Grants::app_capability(),
  };
  return app_context;
}

}  // namespace run
