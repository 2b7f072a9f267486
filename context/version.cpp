/*
 * Parses and prints semantic versions and absolute URLs, refusing malformed text with an error
 * that quotes it. A version is taken apart from the right: the build after the first '+', then the
 * pre-release after the first '-' of what remains, then three dot-separated numbers.
 */
#include "context/version.hpp"

#include <charconv>

#include <fmt/format.h>

namespace context {

namespace {

std::optional<std::uint64_t> parse_number(std::string_view part) {
  // Rejects empty parts and leading zeros such as "01", though "0" passes; from_chars rejects
  // non-digits and values past 64 bits.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// Accepts dot-separated identifiers of ASCII letters, digits and '-': "rc.1" passes, while
// "rc..1", "rc." and empty text fail.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part.empty()) return false;
    for (const char c : part) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            c == '-')) {
        return false;
      }
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

error::Result<SemVer> SemVer::parse(std::string_view text) {
  const auto invalid = [&] {
    return error::Error::refused(fmt::format("invalid version: {}", text));
  };
  SemVer version;
  std::string_view rest = text;
  // The build is cut off first, so "1.2.3+a-b" keeps "a-b" as its build rather than a pre-release.
  if (const auto plus = rest.find('+'); plus != rest.npos) {
    version.build = rest.substr(plus + 1);
    if (!valid_identifiers(version.build)) return invalid();
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != rest.npos) {
    version.pre_release = rest.substr(dash + 1);
    if (!valid_identifiers(version.pre_release)) return invalid();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == rest.npos)) return invalid();
    const auto number = parse_number(rest.substr(0, dot));
    if (!number) return invalid();
    *fields[i] = *number;
    rest = dot == rest.npos ? std::string_view() : rest.substr(dot + 1);
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

error::Result<Url> Url::parse(std::string_view text) {
  const auto invalid = [&] { return error::Error::refused(fmt::format("invalid URL: {}", text)); };
  const auto scheme_end = text.find("://");
  if (scheme_end == text.npos || scheme_end == 0) return invalid();
  Url url;
  url.scheme = text.substr(0, scheme_end);
  std::string_view rest = text.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  url.path = path_start == rest.npos ? "/" : std::string(rest.substr(path_start));
  // The last ':' splits off the port; an empty or non-numeric port, or one above 65535, fails the
  // parse.
  if (const auto colon = authority.rfind(':'); colon != authority.npos) {
    std::uint16_t port = 0;
    const auto digits = authority.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size()) return invalid();
    url.port = port;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return invalid();
  url.host = authority;
  return url;
}

std::string Url::to_string() const {
  return fmt::format("{}://{}{}{}", scheme, host, port ? fmt::format(":{}", *port) : "", path);
}

}  // namespace context
