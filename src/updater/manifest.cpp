/*
 * Parses an update manifest's JSON bytes into a Release for one platform. The top-level version
 * (which must be a semantic version), notes and pub_date are read first. The platforms object is
 * then searched for the given key, whose entry supplies url and signature. Each shape problem
 * becomes an error prefixed as an invalid manifest, while a missing platform entry gets a message
 * of its own.
 */
#include "updater/manifest.hpp"

#include <fmt/format.h>
#include <boost/json/parse.hpp>

#include "context/version.hpp"

namespace updater {

namespace json = boost::json;

namespace {

error::Error bad_manifest(std::string_view why) {
  return error::Error::failed(fmt::format("the update manifest is not valid: {}", why));
}

// `where` prefixes the key path in messages, such as "platforms.linux-x86_64." for nested keys and
// "" at top level. A missing key, a non-string value and an empty string are all refused.
error::Result<std::string> required_text(const json::object& object, std::string_view key,
                                         std::string_view where) {
  const json::value* v = object.if_contains(key);
  if (!v || !v->is_string() || v->get_string().empty()) {
    return bad_manifest(fmt::format("{}`{}` must be a non-empty string", where, key));
  }
  return std::string(v->get_string());
}

error::Result<std::optional<std::string>> optional_text(const json::object& object,
                                                        std::string_view key) {
  const json::value* v = object.if_contains(key);
  // An absent key and JSON null both give an empty optional; any other non-string type is an
  // error.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return bad_manifest(fmt::format("`{}` must be a string or null", key));
  return std::optional<std::string>(std::string(v->get_string()));
}

}  // namespace

// Chosen at compile time by the target architecture: aarch64 builds get the aarch64 key and every
// other target gets the x86_64 one.
std::string_view platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

error::Result<Release> parse_manifest(std::span<const std::uint8_t> text,
                                      std::string_view platform) {
  boost::system::error_code ec;
  const json::value parsed =
      json::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), ec);
  if (ec) return bad_manifest(fmt::format("not JSON ({})", ec.message()));
  if (!parsed.is_object()) return bad_manifest("not a JSON object");
  const json::object& manifest = parsed.get_object();
  Release release;
  release.version = TRY(required_text(manifest, "version", ""));
  // The parsed SemVer is only checked for validity; the version stays stored as text.
  if (auto version = context::SemVer::parse(release.version); !version) {
    return bad_manifest(fmt::format("`version` \"{}\" is not a semantic version", release.version));
  }
  release.notes = TRY(optional_text(manifest, "notes"));
  release.pub_date = TRY(optional_text(manifest, "pub_date"));
  const json::value* platforms = manifest.if_contains("platforms");
  if (!platforms || !platforms->is_object()) return bad_manifest("`platforms` must be an object");
  const json::value* entry = platforms->get_object().if_contains(platform);
  // This uses a distinct message rather than the invalid-manifest prefix, because the manifest may
  // be well formed and just lack this platform.
  if (!entry) {
    return error::Error::failed(
        fmt::format("the update manifest has no entry for the platform {}", platform));
  }
  if (!entry->is_object())
    return bad_manifest(fmt::format("`platforms.{}` must be an object", platform));
  const std::string where = fmt::format("platforms.{}.", platform);
  release.url = TRY(required_text(entry->get_object(), "url", where));
  release.signature = TRY(required_text(entry->get_object(), "signature", where));
  return release;
}

}  // namespace updater
