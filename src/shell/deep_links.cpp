/*
 * Recognizes launch arguments that are URLs of the configured schemes and hands them to the pages.
 * The scheme list comes once from settings through schemes_from. The links among the first
 * launch's arguments are kept in current_. On each later launch passed to this instance, the new
 * arguments are filtered with the same schemes and emitted together as one array event.
 */
#include "shell/deep_links.hpp"

#include <cstdio>

#include <boost/json/array.hpp>

#include "text/ascii.hpp"

namespace shell {

namespace json = boost::json;

bool is_deep_link(std::string_view arg, const std::vector<std::string>& schemes) {
  // The scheme is whatever comes before the first colon. An argument with no colon is never a
  // link, and an empty scheme list matches nothing.
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = arg.substr(0, colon);
  for (const auto& known : schemes) {
    if (text::equal_ignoring_ascii_case(scheme, known)) return true;
  }
  return false;
}

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> schemes,
                               const std::vector<std::string>& launch_args)
    : schemes_(std::move(schemes)) {
  // This relies on schemes_ having been set in the initializer list first.
  current_ = links_in(launch_args);
}

std::vector<std::string> DeepLinkPlugin::schemes_from(const json::value* settings) {
  std::vector<std::string> schemes;
  const json::value* desktop =
      settings && settings->is_object() ? settings->get_object().if_contains("desktop") : nullptr;
  const json::value* list =
      desktop && desktop->is_object() ? desktop->get_object().if_contains("schemes") : nullptr;
  // Missing or malformed settings at any level give an empty list; non-string and empty entries
  // are skipped.
  if (!list || !list->is_array()) return schemes;
  for (const auto& scheme : list->get_array()) {
    if (scheme.is_string() && !scheme.get_string().empty())
      schemes.emplace_back(scheme.get_string());
  }
  return schemes;
}

std::vector<std::string> DeepLinkPlugin::links_in(const std::vector<std::string>& args) const {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    if (is_deep_link(arg, schemes_)) links.push_back(arg);
  }
  return links;
}

void DeepLinkPlugin::on_second_instance(App& app, const std::vector<std::string>& args) {
  const auto links = links_in(args);
  // No event is sent when no argument matched.
  if (links.empty()) return;
  json::array payload;
  for (const auto& link : links) payload.emplace_back(link);
  if (auto sent = app.emit(kNewUrlEvent, payload); !sent) {
    std::fprintf(stderr, "deep link: not delivered: %s\n", sent.error().display().c_str());
  }
}

}  // namespace shell
