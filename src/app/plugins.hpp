#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "shell/app.hpp"

namespace app {

// The shell's plug-ins in registration order: single instance, deep links, opener,
// notifications, updater, process control, launch at login. `settings` are the plug-ins' own
// (by name); `launch_args` the arguments the program was started with.
std::vector<std::unique_ptr<shell::Plugin>> make_plugins(
    const boost::json::object& settings, const std::vector<std::string>& launch_args);

}  // namespace app
