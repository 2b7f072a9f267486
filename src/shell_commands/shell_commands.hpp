#pragma once

#include <string>

#include "context/grants.hpp"
#include "shell/app.hpp"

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
shell::App::ShellCommandHandler make_handler(context::Grants grants, AppIdentity identity);

}  // namespace shell_commands
