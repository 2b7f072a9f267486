/*
 * Tests the updater's rule functions: semantic version ordering, which install locations the
 * updater manages, which URLs may be fetched, and reading the configured minisign public key.
 * compare reduces compare_versions to -1, 0 or 1. Each ordering case runs both ways round, so the
 * result must flip sign.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <variant>

#include "updater/fetch.hpp"
#include "updater/installation.hpp"
#include "updater/minisign.hpp"
#include "updater/version_order.hpp"

namespace {

int compare(const char* a, const char* b) {
  // Both texts are dereferenced after parsing, so every case string must be a valid version.
  const int c = updater::compare_versions(*context::SemVer::parse(a), *context::SemVer::parse(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // rc.2 sorts before rc.10 because numeric identifiers compare as numbers. alpha.beta sorts after
  // alpha.1 because a text identifier outranks a number. Anything after + is ignored.
  const Case cases[] = {
      {"0.7.1", "0.7.1", 0},
      {"0.7.2", "0.7.1", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.7.1-rc.1", "0.7.1", -1},
      {"0.7.1+build.9", "0.7.1", 0},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
      {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compare(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(Installation, OnlyAWritableInstalledTreeOutsideUsrIsManaged) {
  // A path under /usr is left to the package manager and one inside a build tree to a new build,
  // and the reason text says which.
  const auto system = updater::locate_installation("/usr/lib/quevra-desktop/quevra-desktop");
  ASSERT_TRUE(std::holds_alternative<updater::Unmanaged>(system));
  EXPECT_NE(
      std::get<updater::Unmanaged>(system).reason.find("updates come from the package manager"),
      std::string::npos);

  const auto build = updater::locate_installation("/work/build/src/app/quevra-desktop");
  ASSERT_TRUE(std::holds_alternative<updater::Unmanaged>(build));
  EXPECT_NE(std::get<updater::Unmanaged>(build).reason.find("updates come from a new build"),
            std::string::npos);

  // A writable prefix outside /usr is managed, with program_folder set to the directory holding
  // the program.
  const auto prefix = std::filesystem::temp_directory_path() / "quevra-rules-test";
  std::filesystem::create_directories(prefix / "lib/quevra-desktop");
  const auto user = updater::locate_installation(prefix / "lib/quevra-desktop/quevra-desktop");
  ASSERT_TRUE(std::holds_alternative<updater::Installation>(user));
  EXPECT_EQ(std::get<updater::Installation>(user).program_folder, prefix / "lib/quevra-desktop");
  std::filesystem::remove_all(prefix);
}

TEST(FetchUrl, AllowsHttpsAndPlainHttpToLoopbackOnly) {
  for (const char* url : {"https://api.quevra.app/latest.json", "http://127.0.0.1:8080/m.json",
                          "http://localhost/m.json", "http://[::1]:9/m.json"}) {
    EXPECT_TRUE(updater::check_fetch_url(url)) << url;
  }
  for (const char* url : {"http://api.quevra.app/latest.json", "http://127.0.0.1.example.com/m",
                          "ftp://127.0.0.1/m.json", "file:///etc/passwd", "not a url"}) {
    const auto checked = updater::check_fetch_url(url);
    ASSERT_FALSE(checked) << url;
    EXPECT_NE(checked.error().text().find(url), std::string::npos) << checked.error().text();
  }
}

}  // namespace

namespace {

TEST(PublicKey, TheConfiguredKeyIsAMinisignKey) {
  // The configured key is a string literal, so sizeof counts its terminating NUL, hence the -1
  // below.
  const auto key = updater::PublicKey::from_base64_file(QUEVRA_UPDATE_PUBKEY);
  ASSERT_TRUE(key) << key.error().display();
  // The key id its comment line names.
  std::string file(sizeof(QUEVRA_UPDATE_PUBKEY), '\0');
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(),
                              QUEVRA_UPDATE_PUBKEY, sizeof(QUEVRA_UPDATE_PUBKEY) - 1, nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // The first decoded line is the comment, and its last space-separated word must equal the id the
  // parser read.
  const std::string comment = file.substr(0, file.find('\n'));
  EXPECT_EQ(comment.substr(comment.rfind(' ') + 1), updater::key_id_text(key->key_id));
  // Each bad text is refused with the same general message.
  for (const char* bad : {"", "bm90IGEga2V5", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRSgo="}) {
    const auto refused = updater::PublicKey::from_base64_file(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_NE(refused.error().text().find("the update public key is not valid"), std::string::npos);
  }
}

}  // namespace
