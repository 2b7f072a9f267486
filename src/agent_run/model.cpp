/*
 * Decides whether the agent's session configuration lets a given model be chosen. model_offered
 * looks for the option whose id is "model" and hands its "options" to select_contains_value, which
 * walks that list and every group nested under "options", comparing each "value" string exactly.
 * Entries that are not objects are skipped rather than failing.
 */
#include "agent_run/model.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace agent_run {

bool model_offered(const boost::json::value& config_options, std::string_view model_id) {
  const auto* options = config_options.if_array();
  if (!options) return false;
  for (const auto& option : *options) {
    const auto* object = option.if_object();
    if (!object) continue;
    const auto* id = object->if_contains("id");
    const auto* values = object->if_contains("options");
    if (id && id->is_string() && id->get_string() == "model" && values &&
        select_contains_value(*values, model_id)) {
      return true;
    }
  }
  return false;
}

bool select_contains_value(const boost::json::value& options, std::string_view value) {
  const auto* list = options.if_array();
  if (!list) return false;
  for (const auto& element : *list) {
    const auto* object = element.if_object();
    if (!object) continue;
    const auto* offered = object->if_contains("value");
    if (offered && offered->is_string() && offered->get_string() == value) return true;
    const auto* nested = object->if_contains("options");
    // A group such as {"options":[{"value":"m1"}]} is searched as a list of its own, so "m1"
    // matches one level down.
    if (nested && select_contains_value(*nested, value)) return true;
  }
  return false;
}

}  // namespace agent_run
