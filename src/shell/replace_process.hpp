#pragma once

#include "shell/app.hpp"

namespace shell {

// Marks every descriptor above the standard streams close-on-exec, then replaces the process
// with `launch.program` run with `launch.args`. Returns only on failure, with the errno.
int replace_process(const ProgramLaunch& launch);

}  // namespace shell
