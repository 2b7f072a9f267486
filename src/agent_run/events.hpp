#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

// The `onEvent` messages of an agent session: one JSON object each, told apart by their first key
// `kind`, the other keys in a fixed order.
namespace agent_run::events {

boost::json::value status(std::string_view status);  // "starting", "authenticating", "running"
boost::json::value config_options(const std::optional<boost::json::value>& options);
boost::json::value config_error(std::string_view message);
boost::json::value session_update(const boost::json::value& update);
boost::json::value permission_request(std::string_view id, std::string_view title,
                                      const std::optional<std::string>& tool_call_id,
                                      const boost::json::value& options);
boost::json::value result(std::string_view stop_reason);
boost::json::value error(std::string_view message);
boost::json::value exit(bool stopped);

}  // namespace agent_run::events
