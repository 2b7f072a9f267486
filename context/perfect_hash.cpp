/*
 * Builds and queries a minimal perfect hash over distinct string keys: each key's SipHash gives a
 * bucket selector and two slot factors. Keys are grouped into buckets of about five, and each
 * bucket, largest first, takes the first displacement pair that sends all its keys to free,
 * distinct slots. slot_of repeats that arithmetic, so look-ups need the same hash key and the
 * displacements built here.
 */
#include "context/perfect_hash.hpp"

#include <algorithm>
#include <numeric>

#include "context/siphash.hpp"

namespace context {
namespace {

constexpr std::size_t kKeysPerBucket = 5;

std::uint32_t displace(const KeyHashes& h, const Displacement& d) {
  return d.d2 + h.f1 * d.d1 + h.f2;  // wraps in unsigned 32-bit arithmetic
}

struct Bucket {
  std::size_t index = 0;
  std::vector<std::size_t> keys;
};

// Bucket i holds the keys whose g leaves remainder i; sorting places the large buckets while most
// slots are still free.
std::vector<Bucket> fill_buckets(const std::vector<KeyHashes>& hashes, std::size_t bucket_count) {
  std::vector<Bucket> buckets(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) buckets[i].index = i;
  for (std::size_t key = 0; key < hashes.size(); ++key) {
    buckets[hashes[key].g % bucket_count].keys.push_back(key);
  }
  // Largest buckets first; equal sizes keep their bucket order.
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return a.keys.size() > b.keys.size(); });
  return buckets;
}

// Tries every displacement pair in order for one bucket; marks its slots taken on success.
std::optional<Displacement> place_bucket(const Bucket& bucket, const std::vector<KeyHashes>& hashes,
                                         std::vector<std::size_t>& slot_keys,
                                         std::size_t slot_count) {
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slots(bucket.keys.size());
  const auto n = static_cast<std::uint32_t>(slot_count);
  // Tries up to n*n pairs. With n = 3 and keys whose (f1, f2) are (1, 0) and (2, 0), every pair
  // with d1 = 0 sends both keys to one slot, and (1, 0) then gives slots 1 and 2.
  for (std::uint32_t d1 = 0; d1 < n; ++d1) {
    for (std::uint32_t d2 = 0; d2 < n; ++d2) {
      const Displacement d{d1, d2};
      bool fits = true;
      for (std::size_t i = 0; i < bucket.keys.size() && fits; ++i) {
        slots[i] = displace(hashes[bucket.keys[i]], d) % n;
        // A slot fails when an earlier bucket holds it or an earlier key of this bucket chose it;
        // two equal keys always collide here, so duplicates make the build fail.
        fits = slot_keys[slots[i]] == kFree &&
               std::find(slots.begin(), slots.begin() + i, slots[i]) == slots.begin() + i;
      }
      if (!fits) continue;
      for (std::size_t i = 0; i < bucket.keys.size(); ++i) slot_keys[slots[i]] = bucket.keys[i];
      return d;
    }
  }
  return std::nullopt;
}

}  // namespace

KeyHashes hash_key(std::uint64_t hash_key, std::string_view key) {
  // g is the high half of the first word, f1 its low half, and f2 the low half of the second word.
  const SipHash128 h = siphash13_128(0, hash_key, key);
  return KeyHashes{static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
                   static_cast<std::uint32_t>(h.second)};
}

std::optional<std::size_t> slot_of(const KeyHashes& hashes,
                                   std::span<const Displacement> displacements,
                                   std::size_t slot_count) {
  if (displacements.empty() || slot_count == 0) return std::nullopt;
  // The bucket comes from the displacement count, which equals the bucket count used in the build.
  const Displacement& d = displacements[hashes.g % displacements.size()];
  return displace(hashes, d) % static_cast<std::uint32_t>(slot_count);
}

std::optional<PerfectHashLayout> build_perfect_hash(std::uint64_t key,
                                                    std::span<const std::string_view> keys) {
  PerfectHashLayout layout;
  // No keys gives no displacements, for which slot_of finds nothing.
  if (keys.empty()) return layout;
  std::vector<KeyHashes> hashes;
  hashes.reserve(keys.size());
  for (const auto k : keys) hashes.push_back(hash_key(key, k));

  // Rounds up: 12 keys make 3 buckets.
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;
  layout.displacements.resize(bucket_count);
  // One slot per key, all free (-1, the marker place_bucket tests); success fills every one.
  layout.slot_keys.assign(keys.size(), static_cast<std::size_t>(-1));
  for (const Bucket& bucket : fill_buckets(hashes, bucket_count)) {
    const auto d = place_bucket(bucket, hashes, layout.slot_keys, keys.size());
    if (!d) return std::nullopt;
    layout.displacements[bucket.index] = *d;
  }
  return layout;
}

}  // namespace context
