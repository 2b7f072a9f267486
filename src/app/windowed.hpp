#pragma once

#include <memory>
#include <vector>

#include "context/app_context.hpp"
#include "error/error.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace app {

struct ShellOptions {
  bool automation = false;  // let a WebDriver control the windows
};

// The shell with real windows.
error::Result<std::unique_ptr<shell::App>> make_windowed_app(
    std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path data_dir,
    const context::AppContext& app_context, const ShellOptions& options);

}  // namespace app
