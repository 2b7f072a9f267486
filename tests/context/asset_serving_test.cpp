/*
 * Checks how the serving layer maps request paths to assets. lookup_keys turns a request path into
 * an ordered list of keys to try, content_type picks a MIME type from the key's extension or else
 * from the bytes, and serve_asset combines both over an AssetTable built from a few files. Any
 * request that names no file ends at /index.html, and an empty table serves nothing.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/asset_gen/asset_build.hpp"
#include "context/asset_serving.hpp"

namespace context {
namespace {

struct KeysCase {
  std::string request;
  std::vector<std::string> keys;
};

TEST(LookupKeys, FollowTheServingRules) {
  // The candidates are the percent-decoded path, the same with .html, the same as a folder with
  // /index.html, and finally /index.html. The empty path and / go straight to the page. Escapes
  // that are not two hex digits, as in /100% or /a%zzb, stay as written.
  const std::vector<KeysCase> cases{
      {"", {"/index.html"}},
      {"/", {"/index.html"}},
      {"/assets/a.js",
       {"/assets/a.js", "/assets/a.js.html", "/assets/a.js/index.html", "/index.html"}},
      {"/docs", {"/docs", "/docs.html", "/docs/index.html", "/index.html"}},
      {"/my%20file.txt",
       {"/my file.txt", "/my file.txt.html", "/my file.txt/index.html", "/index.html"}},
      {"/%E2%9C%93",
       {"/\xE2\x9C\x93", "/\xE2\x9C\x93.html", "/\xE2\x9C\x93/index.html", "/index.html"}},
      {"/100%", {"/100%", "/100%.html", "/100%/index.html", "/index.html"}},
      {"/a%zzb", {"/a%zzb", "/a%zzb.html", "/a%zzb/index.html", "/index.html"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_keys(c.request), c.keys) << c.request;
}

struct TypeCase {
  std::string key;
  std::string content;
  std::string type;
};

TEST(ContentType, ComesFromTheExtensionThenTheContent) {
  // Extensions match regardless of case, as .MJS shows. Without a known extension the bytes
  // decide: markup is HTML even after a byte-order mark and spaces, other text is text/plain, and
  // other bytes are application/octet-stream. In /dir.d/file the dot sits in a folder name, so the
  // file has no extension.
  const std::vector<TypeCase> cases{
      {"/index.html", "<p>", "text/html"},
      {"/assets/index-B2cG-x42.js", "export {}", "text/javascript"},
      {"/assets/x.MJS", "export {}", "text/javascript"},
      {"/assets/index.css", "body{}", "text/css"},
      {"/assets/font.woff2", "wOF2", "font/woff2"},
      {"/assets/font.woff", "wOFF", "font/woff"},
      {"/assets/font.ttf", std::string("\0\1\0\0", 4), "font/ttf"},
      {"/logo.svg", "<svg/>", "image/svg+xml"},
      {"/data.json", "{}", "application/json"},
      {"/module.wasm", std::string("\0asm", 4), "application/wasm"},
      {"/no-extension", "<!DOCTYPE html><html>", "text/html"},
      {"/no-extension", "\xEF\xBB\xBF  <html>", "text/html"},
      {"/no-extension", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/LICENSE", "plain words\n", "text/plain"},
      {"/blob.bin", std::string("\x01\x02\x00\x03", 4), "application/octet-stream"},
      {"/dir.d/file", "text", "text/plain"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.content.begin(), c.content.end());
    EXPECT_EQ(content_type(c.key, bytes), c.type) << c.key;
  }
}

struct ServeCase {
  std::string request;
  std::string key;
  std::string type;
};

TEST(ServeAsset, EveryPathThatNamesNoFileGetsTheAppPage) {
  auto built = asset_build::build({
      {"/index.html", "<!doctype html><title>Quevra</title>"},
      {"/assets/main.js", "export {}"},
      {"/about.html", "<p>about</p>"},
      {"/guide/index.html", "<p>guide</p>"},
      {"/my file.txt", "spaced"},
  });
  ASSERT_TRUE(built.has_value());
  const AssetTable table =
      asset_build::to_table(std::make_shared<asset_build::BuiltAssets>(std::move(*built)));
  // /about and /guide reach about.html and guide/index.html through the second and third
  // candidates. /ASSETS/MAIN.JS shows that keys are case-sensitive, so that request falls back to
  // the page.
  const std::vector<ServeCase> cases{
      {"/", "/index.html", "text/html"},
      {"/assets/main.js", "/assets/main.js", "text/javascript"},
      {"/about", "/about.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/my%20file.txt", "/my file.txt", "text/plain"},
      {"/meetings/123", "/index.html", "text/html"},
      {"/ASSETS/MAIN.JS", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    // The served bytes must be exactly the table's decoded content for the chosen key.
    EXPECT_EQ(served->bytes, table.get(c.key)) << c.request;
  }
  EXPECT_FALSE(serve_asset(AssetTable::empty(), "/").has_value());
}

}  // namespace
}  // namespace context
