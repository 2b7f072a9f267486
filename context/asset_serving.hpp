#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.hpp"

namespace context {

// The keys tried, in order, for a request path of the app's scheme: the root is the app page;
// any other path is percent-decoded and tried as it is, with ".html", with "/index.html", and
// finally the app page, so that every path that names no file yields the app page.
std::vector<std::string> lookup_keys(std::string_view request_path);

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The content type of a file from its extension, or from its first bytes when the extension
// says nothing.
std::string_view content_type(std::string_view key, std::span<const std::uint8_t> content);

struct ServedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
  std::string_view content_type;
};

// What the app's scheme answers for a request path, or nothing when not even the app page is
// in the table.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace context
