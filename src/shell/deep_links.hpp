#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "shell/app.hpp"

namespace shell {

// Whether a launch argument is a URL of one of `schemes` (compared without regard to ASCII case).
bool is_deep_link(std::string_view arg, const std::vector<std::string>& schemes);

// The deep-link plug-in. On Linux a URL of the app's scheme reaches the program as an argument
// of a launch: the first instance keeps the links it was started with, and the links of every
// further launch handed over to it go to the pages as one event. Other arguments are ignored.
class DeepLinkPlugin : public Plugin {
 public:
  static constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

  DeepLinkPlugin(std::vector<std::string> schemes, const std::vector<std::string>& launch_args);

  // The schemes of the plug-in's settings, {"desktop": {"schemes": [...]}}; none without them.
  static std::vector<std::string> schemes_from(const boost::json::value* settings);

  std::string_view name() const override { return "deep-link"; }
  void on_second_instance(App& app, const std::vector<std::string>& args) override;

  // The links the first instance was started with; empty when it had none.
  const std::vector<std::string>& current() const { return current_; }
  std::vector<std::string> links_in(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
};

}  // namespace shell
