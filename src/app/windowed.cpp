#include "app/windowed.hpp"

#include "shell/gtk/gtk_app.hpp"

namespace app {

error::Result<std::unique_ptr<shell::App>> make_windowed_app(
    std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path data_dir,
    const context::AppContext& app_context, const ShellOptions& options) {
  shell::gtk::GtkAppOptions gtk_options;
  gtk_options.product_name = app_context.config.identity.product_name;
  gtk_options.version = app_context.config.identity.version;
  gtk_options.identifier = app_context.config.identity.identifier;
  gtk_options.assets = &app_context.assets;
  for (const auto& window : app_context.config.windows) {
    if (window.create) gtk_options.configured_windows.push_back(window.to_options());
  }
  gtk_options.automation = options.automation;
  auto app = TRY(
      shell::gtk::GtkApp::create(std::move(runtime), std::move(data_dir), std::move(gtk_options)));
  return std::unique_ptr<shell::App>(std::move(app));
}

}  // namespace app
