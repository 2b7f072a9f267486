#pragma once

#include <string_view>

namespace shell::gtk {

// The name of the script message handler the bridge posts to.
inline constexpr const char* kBridgeHandler = "quevra";

// The script injected at document start into the app's own pages as `window.__QUEVRA__`.
std::string_view bridge_script();

}  // namespace shell::gtk
