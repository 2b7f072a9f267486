#pragma once

#include <string_view>

#include <boost/json/value.hpp>

namespace agent_run {

// True if the session's configuration option "model" offers `model_id`, also inside a group.
bool model_offered(const boost::json::value& config_options, std::string_view model_id);
// True if a list of select options, or any group nested in it, offers `value` (exact bytes).
bool select_contains_value(const boost::json::value& options, std::string_view value);

}  // namespace agent_run
