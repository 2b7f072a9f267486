#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace context {

// The displacement pair of one bucket of a perfect-hash map.
struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
  friend bool operator==(const Displacement&, const Displacement&) = default;
};

// The three numbers a key contributes to a look-up: its bucket selector and two slot factors.
struct KeyHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

KeyHashes hash_key(std::uint64_t hash_key, std::string_view key);

// The slot of a key in a table of `slot_count` entries, or nothing when there are no
// displacements.
std::optional<std::size_t> slot_of(const KeyHashes& hashes,
                                   std::span<const Displacement> displacements,
                                   std::size_t slot_count);

// A constructed map: the displacements by bucket, and for each slot the index of the key that
// occupies it.
struct PerfectHashLayout {
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_keys;
};

// Places every key in its own slot with buckets of about five keys, or nothing when some bucket
// cannot be placed with `hash_key` (the caller then draws another key). The keys must be distinct.
std::optional<PerfectHashLayout> build_perfect_hash(std::uint64_t hash_key,
                                                    std::span<const std::string_view> keys);

}  // namespace context
