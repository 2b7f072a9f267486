/*
 * Builds the windowed shell by loading the GTK shell from a shared library that sits beside the
 * executable, looking up its entry point and calling it with a request filled from the runtime,
 * the data folder and the app's configuration. The executable's own folder, read through
 * /proc/self/exe, decides which module is loaded. A failed load or a missing symbol becomes an
 * error result. The module reports back only through the request's app field, which is moved out
 * as the result.
 */
#include "app/windowed.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include "shell/gtk/loadable.hpp"

namespace app {

namespace {

struct ModuleCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// If /proc/self/exe cannot be read, the error is dropped and the path is empty, so the result is
// the bare module file name, resolved against the current folder.
std::filesystem::path windowed_module_path() {
  std::error_code ignored;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return executable.parent_path() / shell::gtk::kModuleFile;
}

// GTK and GLib register types that can never be unregistered, so the module stays mapped for the
// life of the process whatever happens to the handle (RTLD_NODELETE).
error::Result<shell::gtk::EntryPoint> load_windowed_module(const std::filesystem::path& path) {
  // RTLD_NOW resolves every symbol here, so a missing one fails at load rather than at first call.
  // RTLD_LOCAL keeps the module's symbols out of the global namespace. The handle is closed on
  // every return, which with RTLD_NODELETE leaves the code mapped.
  ModuleHandle module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!module) {
    return error::Error::failed(
        fmt::format("failed to load the windowed shell {}: {}", path.string(), dlerror()));
  }
  void* entry = dlsym(module.get(), shell::gtk::kEntryPoint);
  if (entry == nullptr) {
    return error::Error::failed(fmt::format("failed to load the windowed shell {}: no {}",
                                            path.string(), shell::gtk::kEntryPoint));
  }
  // The pointer stays callable after the handle closes on return, because the module is never
  // unmapped.
  return reinterpret_cast<shell::gtk::EntryPoint>(entry);
}

}  // namespace

error::Result<std::unique_ptr<shell::App>> make_windowed_app(
    std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path data_dir,
    const context::AppContext& app_context, const ShellOptions& options) {
  auto create = TRY(load_windowed_module(windowed_module_path()));
  shell::gtk::CreateRequest request;
  request.runtime = std::move(runtime);
  request.app_data_dir = std::move(data_dir);
  request.options.product_name = app_context.config.identity.product_name;
  request.options.version = app_context.config.identity.version;
  request.options.identifier = app_context.config.identity.identifier;
  // The request holds a pointer into app_context, not a copy of the assets.
  request.options.assets = &app_context.assets;
  // Only windows marked create are passed to the shell.
  for (const auto& window : app_context.config.windows) {
    if (window.create) request.options.configured_windows.push_back(window.to_options());
  }
  request.options.automation = options.automation;
  create(&request);
  return std::move(request.app);
}

}  // namespace app
