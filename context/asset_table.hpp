#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace context {

// The compressed web-application assets compiled into the program, found by path.
class AssetTable {
 public:
  static AssetTable empty() { return AssetTable(); }

  std::size_t size() const { return 0; }
  // The decompressed bytes of the file at `path`, or nothing.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const { return std::nullopt; }
};

}  // namespace context
