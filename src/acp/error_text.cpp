/*
 * Turns an ACP error into one line of text, using its code when it has no message, and appending
 * any data as indented JSON.
 */
#include <string>

#include <boost/json/value.hpp>

#include "acp/indented_json.hpp"
#include "acp/result.hpp"

namespace acp {

std::string error_text(const Error& error) {
  std::string text = error.message.empty() ? std::to_string(error.code) : error.message;
  if (error.data) {
    text += ": ";
    text += to_indented_json(*error.data);
  }
  return text;
}

}  // namespace acp
