/*
 * Checks the context that run::inner builds from an empty asset table. It covers the fixed app
 * identity, the build settings, the single main window, plugin settings kept as JSON objects in
 * their source key order, the pixels of the default window icon, and SemVer parsing.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

namespace {

TEST(AppContext, HoldsTheBuiltInConfiguration) {
  const auto ctx = run::inner(context::AssetTable::empty());
  EXPECT_EQ(ctx.config.identity.product_name, "Quevra");
  EXPECT_EQ(ctx.config.identity.version, "0.7.1");
  EXPECT_EQ(ctx.config.identity.identifier, "com.quevra.desktop");
  EXPECT_EQ(ctx.config.build.dev_url.to_string(), "http://localhost:1420/");
  EXPECT_EQ(ctx.config.build.frontend_dist, "../dist");
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const auto& main = ctx.config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 960);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_FALSE(main.max_width);
  EXPECT_TRUE(main.maximized);
  EXPECT_FALSE(ctx.config.security.csp);
  EXPECT_EQ(ctx.package_info.package_name, "quevra-desktop");
  EXPECT_EQ(ctx.package_info.description, "Quevra desktop app (local docs vault editor)");
  EXPECT_EQ(ctx.package_info.version, (context::SemVer{0, 7, 1, "", ""}));
  EXPECT_EQ(ctx.config.bundle.icons.front(), "icons/32x32.png");
}

TEST(AppContext, PluginSettingsKeepTheirKeyOrder) {
  const auto ctx = run::inner(context::AssetTable::empty());
  const auto& plugins = ctx.config.plugins;
  EXPECT_EQ(boost::json::serialize(plugins.at("deep-link")),
            R"({"desktop":{"schemes":["quevra"]}})");
  const auto& updater = plugins.at("updater").as_object();
  std::vector<std::string> keys;
  // Iterating a JSON object yields its members in stored order, so this checks their order and not
  // only their presence.
  for (const auto& member : updater) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  const std::string endpoint(updater.at("endpoints").as_array().at(0).as_string());
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/storage/v1/object/public/desktop-releases/desktop/latest.json"));
  // Only the key's length is checked, not its content.
  EXPECT_EQ(updater.at("pubkey").as_string().size(), 152u);
  EXPECT_EQ(boost::json::serialize(updater.at("windows")), R"({"installMode":"passive"})");
}

TEST(AppContext, DefaultIconIsA32By32StraightAlphaMark) {
  const auto icon = run::inner(context::AssetTable::empty()).default_window_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  // 32 × 32 pixels × 4 bytes (RGBA) = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Each row holds 32 pixels of 4 bytes, so (3, 16) starts at (16 × 32 + 3) × 4 = 2060. Index 3
  // within a pixel is its alpha.
  const auto pixel = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "the rounded corner is transparent";
  EXPECT_EQ(pixel(3, 16)[3], 255) << "the white square is opaque";
  EXPECT_EQ(pixel(3, 16)[0], 255);
  const auto* map = pixel(7, 12);
  EXPECT_GT(map[1], map[0]) << "the map is green";
}

TEST(SemVer, ParsesAndRefuses) {
  EXPECT_EQ(*context::SemVer::parse("1.2.3-beta.1+build.5"),
            (context::SemVer{1, 2, 3, "beta.1", "build.5"}));
  // Refused inputs: empty text, too few or too many parts, a leading zero, a part that is not a
  // number, an empty pre-release after -, and an empty part.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1..3"}) {
    EXPECT_FALSE(context::SemVer::parse(bad)) << bad;
  }
}

}  // namespace
