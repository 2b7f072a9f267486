// The windowed shell module's entry point (see loadable.hpp).
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/loadable.hpp"

extern "C" __attribute__((visibility("default"))) void quevra_shell_gtk_create(
    shell::gtk::CreateRequest* request) {
  auto app = shell::gtk::GtkApp::create(
      std::move(request->runtime), std::move(request->app_data_dir), std::move(request->options));
  if (!app) {
    request->app = std::move(app).error();
    return;
  }
  request->app = std::unique_ptr<shell::App>(std::move(*app));
}
