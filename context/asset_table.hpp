#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "context/perfect_hash.hpp"

namespace context {

// One file of the table: its path ("/" and the path under the web app's folder) and its complete
// brotli stream.
struct AssetEntry {
  std::string_view key;
  std::string_view compressed;
};

// One page of the page-hash map: its path and the hashes of its inline scripts.
struct PageHashEntry {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// A perfect-hash map over constant entries, each in the slot its key hashes to.
template <class Entry>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  const Entry* find(std::string_view key) const {
    const auto slot = slot_of(context::hash_key(hash_key, key), displacements, entries.size());
    if (!slot) return nullptr;
    const Entry& entry = entries[*slot];
    return entry.key == key ? &entry : nullptr;
  }
};

// The compressed web-application assets compiled into the program, found by path. It only wraps
// constant data; `storage` keeps the data alive when a table is built in memory.
class AssetTable {
 public:
  AssetTable(PerfectHashMap<AssetEntry> files, std::span<const std::string_view> script_hashes,
             PerfectHashMap<PageHashEntry> page_hashes, std::shared_ptr<const void> storage = {})
      : files_(files),
        script_hashes_(script_hashes),
        page_hashes_(page_hashes),
        storage_(std::move(storage)) {}

  static AssetTable empty() { return AssetTable({}, {}, {}); }

  std::size_t size() const { return files_.entries.size(); }
  // The decompressed bytes of the file at `path`, or nothing; a stream that does not decode is
  // the same as a missing file.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  // The entries in slot order.
  std::span<const AssetEntry> entries() const { return files_.entries; }
  const PerfectHashMap<AssetEntry>& files() const { return files_; }
  // "'sha256-<base64>'" of every script, in the order the build met them.
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }
  const PerfectHashMap<PageHashEntry>& page_hashes() const { return page_hashes_; }

 private:
  PerfectHashMap<AssetEntry> files_;
  std::span<const std::string_view> script_hashes_;
  PerfectHashMap<PageHashEntry> page_hashes_;
  std::shared_ptr<const void> storage_;
};

// Decompresses a complete brotli stream, or nothing when it does not decode to its end.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::string_view compressed);

// The table compiled into the program from the web app's folder.
AssetTable embedded_assets();

}  // namespace context
