#pragma once

#include <functional>

#include "error/error.hpp"
#include "shell/app.hpp"

namespace app {

// SIGTERM, SIGINT and SIGHUP end the app as its own exit does: through the main loop, exit hooks
// included, with the code 128 plus the signal's number. Should the main loop not get to it, a
// second such signal runs `end_children` at once and ends the process from the waiting thread.
// The handler only writes the signal's number to a pipe, read by a thread of its own; the
// signal mask is left alone, so no child inherits a blocked signal.
error::Result<void> end_on_exit_signals(shell::App& app, std::function<void()> end_children);

}  // namespace app
