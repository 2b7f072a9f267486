/*
 * Checks that a verified trusted comment names the offered release. The comment is scanned as
 * tab-separated key:value items. Version, platform and file must each be present and exactly equal
 * to the offered values, and the first missing or differing field ends the check with an error.
 * url_file_name derives the expected file name from the download URL.
 */
#include "updater/signed_release.hpp"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace updater {

namespace {

// The value of the field `key` in a trusted comment, if it has one.
std::optional<std::string_view> field(std::string_view comment, std::string_view key) {
  while (!comment.empty()) {
    const auto end = comment.find('\t');
    const std::string_view item = comment.substr(0, end);
    // The colon must follow the key directly. With key "file", "filename:x" and a bare "file" do
    // not match, while "file:a.tar.gz" yields "a.tar.gz". The first matching item wins.
    if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == ':') {
      return item.substr(key.size() + 1);
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A text fit to quote in a message: bytes outside visible ASCII become "?", and it is cut short.
std::string shown(std::string_view text) {
  std::string out;
  // Control bytes and all non-ASCII bytes, UTF-8 included, become '?', keeping the message on one
  // line. At most 200 bytes are shown, followed by an ellipsis when the text was longer.
  for (const char c : text.substr(0, 200)) out.push_back(c >= 0x20 && c <= 0x7e ? c : '?');
  if (text.size() > 200) out += "…";
  return out;
}

}  // namespace

std::string url_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto path = url.find('/');
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  return std::string(url.substr(url.rfind('/') + 1));
}

error::Result<void> require_signed_as(std::string_view trusted_comment,
                                      const SignedRelease& offered) {
  // The pointers refer into `offered`, which outlives the loop.
  const std::array<std::pair<std::string_view, const std::string*>, 3> fields{{
      {"version", &offered.version},
      {"platform", &offered.platform},
      {"file", &offered.file},
  }};
  for (const auto& [key, wanted] : fields) {
    const auto value = field(trusted_comment, key);
    if (!value) {
      return error::Error::failed(fmt::format(
          "the update's signature does not name the release it is for: its trusted comment \"{}\" "
          "has no {}",
          shown(trusted_comment), key));
    }
    if (*value != *wanted) {
      return error::Error::failed(
          fmt::format("the update's signature is for the {} \"{}\", not the offered \"{}\"", key,
                      shown(*value), shown(*wanted)));
    }
  }
  return error::ok();
}

}  // namespace updater
