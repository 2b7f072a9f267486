#pragma once

#include <memory>
#include <vector>

#include "shell/app.hpp"

namespace app {

// The shell's plug-ins in registration order: single instance, deep links, opener,
// notifications, updater, process control, launch at login.
std::vector<std::unique_ptr<shell::Plugin>> make_plugins();

}  // namespace app
