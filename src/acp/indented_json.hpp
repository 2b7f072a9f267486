#pragma once

#include <string>

#include <boost/json/value.hpp>

namespace acp {

// JSON text with two spaces of indentation a level, one member or element a line, ": " between a
// key and its value; empty arrays and objects stay "[]" and "{}".
std::string to_indented_json(const boost::json::value& value);

}  // namespace acp
