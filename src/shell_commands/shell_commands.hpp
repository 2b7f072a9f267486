#pragma once

#include <memory>
#include <string>

#include "context/grants.hpp"
#include "shell/app.hpp"

namespace updater {
class Updater;
}

namespace shell_commands {

// What the app part of the shell's commands reports about the program.
struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

// The handler of the shell's own commands: every call is checked against `grants` (command key,
// calling window, page origin, scope), then run, then answered once.
// `updater` answers the updater part; without one, its commands answer that it is not set up.
shell::App::ShellCommandHandler make_handler(context::Grants grants, AppIdentity identity,
                                             std::shared_ptr<updater::Updater> updater = nullptr);

}  // namespace shell_commands
