#include "context/asset_gen/asset_build.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <sodium.h>

namespace context::asset_build {
namespace {

constexpr int kWindowBits = 22;
constexpr int kMaxKeyDraws = 10000;

// Hash keys are drawn from a fixed sequence so that the same folder gives the same table.
struct SplitMix64 {
  std::uint64_t state = 0x5155455652414b59ULL;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

error::Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error::Error::io_message(fmt::format("cannot open {}", path.string()));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return error::Error::io_message(fmt::format("cannot read {}", path.string()));
  return content;
}

// A C++ string literal of arbitrary bytes: printable ASCII as it is, the rest as 3-digit octal
// escapes (which never run into the next character), split into lines.
void append_literal(std::string& out, std::string_view bytes) {
  constexpr std::size_t kBytesPerLine = 96;
  out += '"';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % kBytesPerLine == 0) out += "\"\n    \"";
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  out += '"';
}

std::string literal_of(std::string_view text) {
  std::string out;
  append_literal(out, text);
  return out;
}

}  // namespace

error::Result<std::vector<SourceFile>> read_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return error::Error::io_message(fmt::format("not a folder: {}", folder.string()));
  }
  std::vector<SourceFile> files;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const auto relative = std::filesystem::relative(it->path(), folder, ec);
    if (ec) break;
    files.push_back({"/" + relative.generic_string(), TRY(read_file(it->path()))});
  }
  if (ec) return error::Error::io(ec);
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

std::string compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  const bool ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
  // The bound above is always enough; a failure here is a broken library.
  if (!ok) throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string script_hash(std::string_view content) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()),
                     content.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return fmt::format("'sha256-{}'", base64);
}

bool is_script(std::string_view key) {
  return key.ends_with(".js") || key.ends_with(".mjs");
}

error::Result<BuiltAssets> build(const std::vector<SourceFile>& files) {
  std::vector<std::string_view> keys;
  for (const auto& file : files) keys.push_back(file.key);
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
    return error::Error::refused("two files with the same key");
  }

  BuiltAssets assets;
  SplitMix64 draws;
  std::optional<PerfectHashLayout> layout;
  for (int attempt = 0; attempt < kMaxKeyDraws && !layout; ++attempt) {
    assets.hash_key = draws.next();
    layout = build_perfect_hash(assets.hash_key, keys);
  }
  if (!layout) return error::Error::failed("no hash key places every file in its own slot");

  assets.displacements = layout->displacements;
  for (const std::size_t index : layout->slot_keys) {
    assets.entries.push_back({files[index].key, compress(files[index].content)});
  }
  for (const auto& file : files) {
    if (is_script(file.key)) assets.script_hashes.push_back(script_hash(file.content));
  }
  return assets;
}

std::string render_source(const BuiltAssets& assets) {
  std::string out =
      "// Generated by the asset generator from the web app's folder. Do not edit.\n"
      "#include \"context/asset_table.hpp\"\n\n"
      "namespace context {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.entries.size(); ++i) {
    out += fmt::format("constexpr char kFile{}[] =\n    ", i);
    append_literal(out, assets.entries[i].compressed);
    out += ";\n";
  }
  if (!assets.entries.empty()) {
    out += "\nconstexpr AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < assets.entries.size(); ++i) {
      out += fmt::format("    {{{}, {{kFile{}, sizeof kFile{} - 1}}}},\n",
                         literal_of(assets.entries[i].key), i, i);
    }
    out += "};\n\nconstexpr Displacement kDisplacements[] = {\n";
    for (const auto& d : assets.displacements) out += fmt::format("    {{{}, {}}},\n", d.d1, d.d2);
    out += "};\n";
  }
  if (!assets.script_hashes.empty()) {
    out += "\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& hash : assets.script_hashes) out += fmt::format("    {},\n", literal_of(hash));
    out += "};\n";
  }
  out += "\n}  // namespace\n\nAssetTable embedded_assets() {\n";
  out += fmt::format("  constexpr std::uint64_t kHashKey = {:#x}ULL;\n", assets.hash_key);
  out += assets.entries.empty()
             ? "  PerfectHashMap<AssetEntry> files{kHashKey, {}, {}};\n"
             : "  PerfectHashMap<AssetEntry> files{kHashKey, kDisplacements, kEntries};\n";
  out += assets.script_hashes.empty()
             ? "  std::span<const std::string_view> scripts;\n"
             : "  std::span<const std::string_view> scripts = kScriptHashes;\n";
  out += "  return AssetTable(files, scripts, PerfectHashMap<PageHashEntry>{kHashKey, {}, {}});\n";
  out += "}\n\n}  // namespace context\n";
  return out;
}

AssetTable to_table(std::shared_ptr<const BuiltAssets> assets) {
  struct Held {
    std::shared_ptr<const BuiltAssets> assets;
    std::vector<AssetEntry> entries;
    std::vector<std::string_view> script_hashes;
  };
  auto held = std::make_shared<Held>();
  held->assets = assets;
  for (const auto& e : assets->entries) held->entries.push_back({e.key, e.compressed});
  for (const auto& h : assets->script_hashes) held->script_hashes.push_back(h);
  PerfectHashMap<AssetEntry> files{assets->hash_key, assets->displacements, held->entries};
  PerfectHashMap<PageHashEntry> pages{assets->hash_key, {}, {}};
  return AssetTable(files, held->script_hashes, pages, held);
}

}  // namespace context::asset_build
