#pragma once

namespace app {

// The process's start-up; hands the main thread to the shell's event loop for good.
[[noreturn]] void run(int argc, char** argv);

}  // namespace app
