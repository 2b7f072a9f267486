#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support.hpp"
#include "vault/documents.hpp"
#include "vault/listing.hpp"

namespace {

using vault_test::read_file;
using vault_test::write_file;
namespace fs = std::filesystem;

// Another program of the user's exchanges, over and over, a folder and a file of the vault with
// symbolic links to a folder and a file outside it (renameat2 RENAME_EXCHANGE: each name is
// always there, now the real entry, now the link), while the vault's reads, writes and listings
// go on. Whatever moment the exchange hits, nothing outside is read or written.
class Swaps : public vault_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    folder_ = make_vault("notes");
    outside_ = home() / "outside";
    write_file(outside_ / "a.md", "OUTSIDE a\n");
    write_file(outside_ / "secret.md", "OUTSIDE secret\n");
    write_file(folder_ / "docs/sub/a.md", "inside a\n");
    write_file(folder_ / "docs/leaf.md", "inside leaf\n");
    fs::create_directory_symlink(outside_, folder_ / "docs/sub-link");
    fs::create_symlink(outside_ / "secret.md", folder_ / "docs/leaf-link");
  }
  void TearDown() override {
    stop_ = true;
    if (swapper_.joinable()) swapper_.join();
    TempHome::TearDown();
  }

  void start_swapping() {
    swapper_ = std::thread([this] {
      const auto docs = folder_ / "docs";
      while (!stop_) {
        for (const auto& [a, b] :
             {std::pair{"sub", "sub-link"}, std::pair{"leaf.md", "leaf-link"}}) {
          (void)::renameat2(AT_FDCWD, (docs / a).c_str(), AT_FDCWD, (docs / b).c_str(),
                            RENAME_EXCHANGE);
        }
      }
    });
  }

  bool outside_untouched() const {
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside_)) ++entries;
    return entries == 2 && read_file(outside_ / "a.md") == "OUTSIDE a\n" &&
           read_file(outside_ / "secret.md") == "OUTSIDE secret\n";
  }

  fs::path folder_;
  fs::path outside_;
  std::atomic<bool> stop_{false};
  std::thread swapper_;
};

bool is_outside(const error::Result<std::string>& text) {
  return text && text->find("OUTSIDE") != std::string::npos;
}

TEST_F(Swaps, AnExchangedLinkNeverLeadsOutOfTheVault) {
  start_swapping();
  int escapes = 0;
  int reads = 0;
  for (int i = 0; i < 2000; ++i) {
    for (const auto* path : {"docs/sub/a.md", "docs/leaf.md"}) {
      const auto text = vault::read_document_blocking(data(), "notes", path);
      reads += text ? 1 : 0;
      escapes += is_outside(text) ? 1 : 0;
    }
    (void)vault::write_document_blocking(data(), "notes", "docs/sub/written.md", "written\n");
    (void)vault::write_document_blocking(data(), "notes", "docs/sub/a.md", "inside a\n");
  }
  EXPECT_EQ(escapes, 0) << "of " << reads << " reads";
  EXPECT_TRUE(outside_untouched());

  int listing_escapes = 0;
  // A document met through a link is left out with a line of its own.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; ++i) {
    const auto entries = vault::list_doc_entries_blocking(data(), "notes", groups());
    ASSERT_TRUE(entries) << entries.error().display();
    for (const auto& entry : *entries) {
      if (entry.body && entry.body->find("OUTSIDE") != std::string::npos) ++listing_escapes;
    }
  }
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(listing_escapes, 0);
}

}  // namespace
