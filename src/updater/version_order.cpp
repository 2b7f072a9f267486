/*
 * Orders semantic versions and returns -1, 0 or 1. Major, minor and patch compare as numbers, and
 * a tie is broken by the pre-release text using semantic versioning's precedence rules.
 */
#include "updater/version_order.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace updater {

namespace {

std::vector<std::string_view> identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

std::optional<std::uint64_t> numeric(std::string_view part) {
  std::uint64_t value = 0;
  // Only a parse of the whole string counts. "1a", an empty identifier, or a value that overflows
  // 64 bits is treated as alphanumeric.
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

template <class T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones.
int compare_identifier(std::string_view a, std::string_view b) {
  const auto na = numeric(a);
  const auto nb = numeric(b);
  if (na && nb) return order(*na, *nb);
  if (na) return -1;
  if (nb) return 1;
  // Two alphanumeric identifiers compare bytewise, so "alpha" ranks below "beta".
  return order(a, b);
}

int compare_pre_release(std::string_view a, std::string_view b) {
  // A release ranks above any pre-release of it.
  if (a.empty() || b.empty()) return order(a.empty(), b.empty());
  const auto pa = identifiers(a);
  const auto pb = identifiers(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (const int c = compare_identifier(pa[i], pb[i]); c != 0) return c;
  }
  // When all shared identifiers tie, the longer list ranks higher, so "alpha" ranks below
  // "alpha.1".
  return order(pa.size(), pb.size());
}

}  // namespace

int compare_versions(const context::SemVer& a, const context::SemVer& b) {
  if (const int c = order(a.major, b.major); c != 0) return c;
  if (const int c = order(a.minor, b.minor); c != 0) return c;
  if (const int c = order(a.patch, b.patch); c != 0) return c;
  return compare_pre_release(a.pre_release, b.pre_release);
}

}  // namespace updater
