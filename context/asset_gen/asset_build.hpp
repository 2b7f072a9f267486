#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.hpp"
#include "context/perfect_hash.hpp"
#include "error/error.hpp"

namespace context::asset_build {

struct SourceFile {
  std::string key;  // "/" and the path under the folder
  std::string content;
};

struct BuiltAsset {
  std::string key;
  std::string compressed;
};

// A table as the build step makes it: the entries in slot order.
struct BuiltAssets {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<BuiltAsset> entries;
  std::vector<std::string> script_hashes;
};

// Every regular file under `folder`, sorted by key.
error::Result<std::vector<SourceFile>> read_folder(const std::filesystem::path& folder);

// A complete brotli stream with a 22-bit window.
std::string compress(std::string_view data);

// "'sha256-" and the standard Base64 of the SHA-256 digest of `content`, and "'".
std::string script_hash(std::string_view content);

bool is_script(std::string_view key);

// Compresses the files, draws hash keys until every file has its own slot, and hashes the scripts.
error::Result<BuiltAssets> build(const std::vector<SourceFile>& files);

// The C++ source that defines `context::embedded_assets()` over the built table.
std::string render_source(const BuiltAssets& assets);

// An AssetTable over a built table held in memory.
AssetTable to_table(std::shared_ptr<const BuiltAssets> assets);

}  // namespace context::asset_build
