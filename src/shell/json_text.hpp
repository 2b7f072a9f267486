#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "error/error.hpp"

namespace shell {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// JSON text for a page, as JsonWriter wrote it: well-formed, UTF-8 throughout, numbers finite.
// A large answer written by several threads comes as `text` followed by the pieces of `rest`, in
// order, so that it is sent piece by piece and never joined in memory where that can be avoided.
struct JsonText {
  std::string text;
  std::vector<std::string> rest = {};

  std::size_t size() const;
  // The whole text as one string, for a backend that takes nothing else.
  std::string joined() &&;
};

// Writes JSON text in one pass and refuses, as it goes, what JSON cannot carry faithfully:
// non-finite numbers and strings or keys that are not UTF-8. Strings and numbers come out as
// Boost.JSON's serializer writes them. After a refusal the text written so far is incomplete.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(&out) {}

  error::Result<void> value(const boost::json::value& value);
  error::Result<void> string(std::string_view text);
  // A member's key and its colon.
  error::Result<void> key(std::string_view key);
  void integer(std::int64_t number);
  void null() { out_->append("null"); }
  // Punctuation, or text that is JSON already.
  void raw(std::string_view json) { out_->append(json); }

 private:
  error::Result<void> quoted(std::string_view text, const char* refusal);

  std::string* out_;
};

// Serialises a value for a page with JsonWriter.
error::Result<std::string> to_json_text(const boost::json::value& value);

}  // namespace shell
