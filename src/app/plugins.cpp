#include "app/plugins.hpp"

#include <string>

#include "shell/deep_links.hpp"

namespace app {

namespace {

// A plug-in known by name whose platform service the backend provides.
class NamedPlugin : public shell::Plugin {
 public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

// A further launch is handed to the running instance, which ignores its arguments and working
// folder and raises no window; the deep-link plug-in takes the links out of them.
class SingleInstancePlugin : public NamedPlugin {
 public:
  SingleInstancePlugin() : NamedPlugin("single-instance") {}
  void on_second_instance(shell::App&, const std::vector<std::string>&) override {}
};

}  // namespace

std::vector<std::unique_ptr<shell::Plugin>> make_plugins(
    const boost::json::object& settings, const std::vector<std::string>& launch_args) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<SingleInstancePlugin>());
  plugins.push_back(std::make_unique<shell::DeepLinkPlugin>(
      shell::DeepLinkPlugin::schemes_from(settings.if_contains("deep-link")), launch_args));
  plugins.push_back(std::make_unique<NamedPlugin>("opener"));
  plugins.push_back(std::make_unique<NamedPlugin>("notification"));
  plugins.push_back(std::make_unique<NamedPlugin>("updater"));
  plugins.push_back(std::make_unique<NamedPlugin>("process"));
  plugins.push_back(std::make_unique<NamedPlugin>("autostart"));
  return plugins;
}

}  // namespace app
