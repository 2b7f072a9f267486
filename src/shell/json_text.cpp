#include "shell/json_text.hpp"

#include <cmath>

#include <boost/json/serialize.hpp>

namespace shell {

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > size) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

namespace {

error::Result<void> check_serialisable(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::double_:
      if (!std::isfinite(value.get_double())) {
        return error::Error::failed("cannot serialise a non-finite number as JSON");
      }
      return error::ok();
    case boost::json::kind::string:
      if (!is_valid_utf8(value.get_string())) {
        return error::Error::failed("cannot serialise a string that is not UTF-8 as JSON");
      }
      return error::ok();
    case boost::json::kind::array:
      for (const auto& item : value.get_array()) TRY(check_serialisable(item));
      return error::ok();
    case boost::json::kind::object:
      for (const auto& member : value.get_object()) {
        if (!is_valid_utf8(member.key())) {
          return error::Error::failed("cannot serialise a key that is not UTF-8 as JSON");
        }
        TRY(check_serialisable(member.value()));
      }
      return error::ok();
    default:
      return error::ok();
  }
}

}  // namespace

error::Result<std::string> to_json_text(const boost::json::value& value) {
  TRY(check_serialisable(value));
  return boost::json::serialize(value);
}

}  // namespace shell
