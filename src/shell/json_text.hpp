#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "error/error.hpp"

namespace shell {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Serialises a value for a page. Refuses what JSON cannot carry faithfully: non-finite numbers
// and strings or keys that are not UTF-8.
error::Result<std::string> to_json_text(const boost::json::value& value);

}  // namespace shell
