/*
 * Answers requests of the app's scheme from the asset table. serve_asset asks lookup_keys for
 * candidate keys, tries each against the table in order and returns the first file that exists and
 * decodes. Its content type comes from content_type, which checks the extension table first and
 * falls back to sniff over the decoded bytes. sniff tries fixed magic prefixes, then an HTML
 * opening, then whether the bytes read as text, and otherwise answers application/octet-stream.
 */
#include "context/asset_serving.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "text/ascii.hpp"

namespace context {
namespace {

constexpr std::string_view kAppPage = "/index.html";

// Returns -1 for a non-hex character, so a caller can test both digits of an escape before using
// them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string extension_of(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder name: "/a.b/c" has no extension, while
  // "/x/.env" gives "env".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  // Lowercased, so "LOGO.PNG" matches the "png" entry.
  return text::ascii_lower(key.substr(dot + 1));
}

// The array size must equal the number of pairs listed; search is linear and the first match wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kByExtension{{
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},     {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"webp", "image/webp"},
    {"avif", "image/avif"},       {"ico", "image/x-icon"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},
    {"wasm", "application/wasm"}, {"txt", "text/plain"},
    {"xml", "application/xml"},   {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
    {"mp4", "video/mp4"},         {"webm", "video/webm"},
}};

bool starts_with(std::span<const std::uint8_t> content, std::string_view magic) {
  return content.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), content.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

bool looks_like_html(std::span<const std::uint8_t> content) {
  // A UTF-8 byte order mark is skipped before looking for the HTML opening.
  std::size_t i = starts_with(content, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < content.size() && std::isspace(content[i])) ++i;
  // At most 14 bytes are read, the length of "<!doctype html", and fewer when the content is
  // shorter.
  const auto head =
      text::ascii_lower(std::string_view(reinterpret_cast<const char*>(content.data()) + i,
                                         std::min<std::size_t>(content.size() - i, 14)));
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// Text without control bytes other than tab, line feed, form feed and carriage return.
bool looks_like_text(std::span<const std::uint8_t> content) {
  return std::none_of(content.begin(), content.end(), [](std::uint8_t b) {
    // 0x7f (DEL) counts as a control byte alongside those below 0x20.
    return b == 0x7f || (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r');
  });
}

std::string_view sniff(std::span<const std::uint8_t> content) {
  // The wasm and ttf prefixes are built with an explicit length because they begin with a NUL
  // byte, which would otherwise end the literal.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kMagic{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF8", "image/gif"},
      {"%PDF-", "application/pdf"},
      {std::string_view("\0asm", 4), "application/wasm"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {std::string_view("\0\1\0\0", 4), "font/ttf"},
      {"OTTO", "font/otf"},
  }};
  for (const auto& [magic, type] : kMagic) {
    if (starts_with(content, magic)) return type;
  }
  // HTML is checked before plain text, because an HTML page would also pass the text test.
  if (looks_like_html(content)) return "text/html";
  if (looks_like_text(content)) return "text/plain";
  return "application/octet-stream";
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both following characters must exist and be hex: "%2F" becomes "/", while "%zz" and a
    // trailing "%4" stay as written. Decoding runs once, so "%252F" gives "%2F".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::string> lookup_keys(std::string_view request_path) {
  // The empty path and "/" yield only the app page, with no other candidates.
  if (request_path.empty() || request_path == "/") return {std::string(kAppPage)};
  // One leading slash is dropped and re-added after decoding, so "about" and "/about" give the
  // same keys.
  if (request_path.front() == '/') request_path.remove_prefix(1);
  const std::string key = "/" + percent_decode(request_path);
  // For "/about" the keys are "/about", "/about.html", "/about/index.html" and "/index.html".
  return {key, key + ".html", key + "/index.html", std::string(kAppPage)};
}

std::string_view content_type(std::string_view key, std::span<const std::uint8_t> content) {
  const std::string extension = extension_of(key);
  for (const auto& [ext, type] : kByExtension) {
    if (ext == extension) return type;
  }
  return sniff(content);
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  // The candidate vector lives for the whole loop, so the found key can be moved into the result.
  for (std::string& key : lookup_keys(request_path)) {
    auto bytes = table.get(key);
    // A missing key and a stream that fails to decode are both skipped in favour of the next
    // candidate.
    if (!bytes) continue;
    // The type follows the key that was found, so a fallback to "/index.html" is served as
    // text/html.
    const std::string_view type = content_type(key, *bytes);
    return ServedAsset{std::move(key), std::move(*bytes), type};
  }
  return std::nullopt;
}

}  // namespace context
