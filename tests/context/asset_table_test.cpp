/*
 * Builds a small web app with asset_build and checks the AssetTable made from it. Every key must
 * sit in the slot given by its keyed hash and the displacement list, and lookups must be exact. A
 * compressed stream that does not decode counts as missing, script hashes follow build order, and
 * every stream uses a 22-bit window. Each test gets a fresh build, so one test's edits to the
 * built entries cannot reach another. The embedded table, the empty table and read_folder, which
 * turns a folder into keys, are checked too.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "context/asset_gen/asset_build.hpp"
#include "context/asset_table.hpp"

namespace context {
namespace {

namespace build = asset_build;

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A small web app: a page, scripts (two with the same content), a style sheet, a font, and a file
// large enough to span several decoder buffers.
std::vector<build::SourceFile> fixture_files() {
  // Numbered lines are appended until the text reaches 100000 bytes.
  std::string large;
  for (int i = 0; large.size() < 100000; ++i)
    large += "export const v" + std::to_string(i) + " = " + std::to_string(i * 7919) + ";\n";
  return {
      {"/index.html",
       "<!doctype html><html><head><title>Quevra</title></head><body></body></html>"},
      {"/assets/index-abc.js", "console.log('main');\n"},
      {"/assets/copy-of-index.js", "console.log('main');\n"},
      {"/assets/large.js", large},
      {"/assets/index.css", "body { margin: 0 }\n"},
      {"/assets/font.woff2", std::string("wOF2\0\1\2\3", 8)},
      {"/docs/index.html", "<p>docs</p>"},
  };
}

class AssetTableTest : public ::testing::Test {
 protected:
  // libsodium must be initialised before the SHA-256 and base64 calls below.
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }

  void SetUp() override {
    auto built = build::build(fixture_files());
    ASSERT_TRUE(built.has_value()) << built.error().display();
    // Held in a shared_ptr because to_table takes it that way. Tests that change built_->entries
    // see their change in the next table built from it.
    built_ = std::make_shared<build::BuiltAssets>(std::move(*built));
  }

  std::shared_ptr<build::BuiltAssets> built_;
};

TEST_F(AssetTableTest, EveryKeyIsFoundInItsOwnSlotWithItsContent) {
  const AssetTable table = build::to_table(built_);
  const auto files = fixture_files();
  ASSERT_EQ(table.size(), files.size());
  for (const auto& file : files) {
    const AssetEntry* entry = table.files().find(file.key);
    ASSERT_NE(entry, nullptr) << file.key;
    // An entry's index in entries() is its slot.
    const auto slot = static_cast<std::size_t>(entry - table.entries().data());
    EXPECT_EQ(slot_of(hash_key(built_->hash_key, file.key), built_->displacements, table.size()),
              slot);
    const auto bytes = table.get(file.key);
    ASSERT_TRUE(bytes.has_value()) << file.key;
    EXPECT_EQ(as_text(*bytes), file.content);
  }
}

TEST_F(AssetTableTest, KeysThatDifferInCaseOrLackTheSlashAreNotFound) {
  const AssetTable table = build::to_table(built_);
  for (const std::string_view key :
       {"/INDEX.html", "/Index.html", "index.html", "assets/index-abc.js", "/assets/Index-abc.js",
        "/index.html ", "/index.htm", "", "/"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
}

TEST_F(AssetTableTest, AStreamThatDoesNotDecodeIsMissing) {
  auto find = [&](std::string_view key) {
    return std::find_if(built_->entries.begin(), built_->entries.end(),
                        [&](const build::BuiltAsset& e) { return e.key == key; });
  };
  const std::string original = find("/assets/large.js")->compressed;
  // Each corrupt stream replaces the large script in turn. The table built from it must report
  // that key as missing while /index.html still loads, so one bad stream leaves the other entries
  // readable.
  const std::vector<std::pair<std::string_view, std::string>> corruptions{
      {"truncated", original.substr(0, original.size() / 2)},
      {"empty", ""},
      {"garbage", std::string(64, '\xff')},
      {"trailing bytes", original + "extra"},
  };
  for (const auto& [name, stream] : corruptions) {
    find("/assets/large.js")->compressed = stream;
    const AssetTable table = build::to_table(built_);
    EXPECT_FALSE(table.get("/assets/large.js").has_value()) << name;
    EXPECT_TRUE(table.get("/index.html").has_value()) << name;
  }
}

TEST_F(AssetTableTest, ScriptHashesMatchTheDecompressedScriptsInBuildOrder) {
  const AssetTable table = build::to_table(built_);
  std::vector<std::string> expected;
  auto files = fixture_files();
  // Sorting by key gives build order: copy-of-index.js, index-abc.js, large.js. The first two
  // hashes therefore come from the two identical scripts.
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.key < b.key; });
  for (const auto& file : files) {
    if (!build::is_script(file.key)) continue;
    const auto bytes = table.get(file.key);
    ASSERT_TRUE(bytes.has_value());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes->data(), bytes->size());
    char base64[64];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    // Each expected text is the base64 SHA-256 digest wrapped as 'sha256-...'.
    expected.push_back("'sha256-" + std::string(base64) + "'");
  }
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(expected[0], expected[1]);  // identical scripts give identical texts
  ASSERT_EQ(table.script_hashes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.script_hashes()[i], expected[i]);
    // The count is 8 characters for 'sha256-, 44 for the base64 of a 32-byte digest, and 1 for the
    // closing quote, making 53.
    EXPECT_EQ(table.script_hashes()[i].size(), 53u);
  }
  // No page hashes are computed, but the table still carries the build's hash key.
  EXPECT_TRUE(table.page_hashes().entries.empty());
  EXPECT_EQ(table.page_hashes().hash_key, built_->hash_key);
}

TEST_F(AssetTableTest, StreamsUseAWindowOf22Bits) {
  // The stream header starts with the window size: a 1 bit, then three bits n for 17 + n bits.
  for (const auto& entry : built_->entries) {
    ASSERT_FALSE(entry.compressed.empty());
    const auto first = static_cast<unsigned char>(entry.compressed[0]);
    ASSERT_EQ(first & 1, 1) << entry.key;  // a window above 16 bits
    // For example, bits 1 to 3 holding 5 give 17 + 5 = 22.
    EXPECT_EQ(17 + ((first >> 1) & 7), 22) << entry.key;
  }
}

TEST(EmbeddedAssets, TheAppPageIsEmbedded) {
  const AssetTable table = embedded_assets();
  const auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(as_text(*page).find("<title>Quevra</title>"), std::string::npos);
  // Every embedded entry must decode.
  for (const AssetEntry& entry : table.entries()) {
    EXPECT_TRUE(table.get(entry.key).has_value()) << entry.key;
  }
  EXPECT_FALSE(table.script_hashes().empty());
}

TEST(EmptyAssets, FindsNothing) {
  const AssetTable table = AssetTable::empty();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.get("/index.html").has_value());
}

TEST(ReadFolder, KeysAreSlashAndTheRelativePathSorted) {
  const auto root = std::filesystem::path(::testing::TempDir()) / "asset-folder";
  // Cleared first so that files left by an earlier run cannot add keys.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "assets" / "nested");
  std::ofstream(root / "index.html") << "page";
  std::ofstream(root / "assets" / "nested" / "a.js") << "a";
  std::ofstream(root / "assets" / "b.css") << "b";
  const auto files = build::read_folder(root);
  ASSERT_TRUE(files.has_value()) << files.error().display();
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"/assets/b.css", "/assets/nested/a.js", "/index.html"}));
  // A missing folder is an error, not an empty list.
  EXPECT_FALSE(build::read_folder(root / "missing").has_value());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace context
