#pragma once

#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace app {

// The command handler of the shell: runs one of the 41 commands and answers it once, or returns
// false for an unknown name, which the shell then rejects itself.
bool dispatch_command(shell::App& app, shell::Invocation invocation);

}  // namespace app
