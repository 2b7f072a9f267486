/*
 * Tests open_temp_file, which checks a name and base64 content, writes the decoded file into a
 * folder of the user's own under a base directory, and passes its path to an opener callback. The
 * fixture records each opened path instead of opening it. Its base is a folder inside the test
 * home. The tests cover replacement, ownership and modes in a shared base, and refusals that must
 * leave nothing written and nothing opened.
 */
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support.hpp"
#include "vault/documents.hpp"

namespace {

using error::Error;
using vault_test::read_file;

class TempFiles : public vault_test::TempHome {
 protected:
  std::filesystem::path base() const { return home() / "tmp"; }
  // The callback always succeeds, so the result reflects only the validation and the writing.
  error::Result<void> open(std::string_view name, std::string_view content) {
    return vault::open_temp_file(base(), name, content,
                                 [this](const std::filesystem::path& path) -> error::Result<void> {
                                   opened_.push_back(path);
                                   return error::ok();
                                 });
  }
  std::vector<std::filesystem::path> opened_;
};

TEST_F(TempFiles, WritesReplacesAndOpens) {
  // The same name written twice replaces the file, and the opener gets the same path both times.
  ASSERT_TRUE(open("notes.md", "b2xk"));
  ASSERT_TRUE(open("notes.md", "bmV3"));
  const auto file = base() / "quevra-attachments" / "notes.md";
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(opened_, (std::vector<std::filesystem::path>{file, file}));
}

TEST_F(TempFiles, InASharedBaseTheFolderAndItsFilesAreTheUsersOwn) {
  std::filesystem::create_directories(base());
  ::chmod(base().c_str(), 01777);
  const auto own = base() / ("quevra-attachments-" + std::to_string(::geteuid()));
  const auto mode_of = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  ASSERT_TRUE(open("notes.md", "b2xk"));
  EXPECT_EQ(opened_.back(), own / "notes.md");
  EXPECT_EQ(mode_of(own), 0700u);
  EXPECT_EQ(mode_of(own / "notes.md"), 0600u);
  // Handing the folder to another account needs root, so the rest of the test runs only as root.
  if (::geteuid() != 0) return;  // making a folder of another account needs root
  // Another account made the user's folder first: the user's files go into a new one of theirs.
  std::filesystem::remove_all(own);
  std::filesystem::create_directory(own);
  // The user's folder now belongs to another account. The write must go into a new sibling folder
  // named after it plus "-", with the same modes, and leave the foreign folder empty.
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(open("notes.md", "b2xk"));
  const auto written = opened_.back();
  EXPECT_TRUE(written.parent_path().filename().string().starts_with(own.filename().string() + "-"));
  EXPECT_EQ(written.parent_path().parent_path(), base());
  EXPECT_EQ(read_file(written), "old");
  EXPECT_EQ(mode_of(written.parent_path()), 0700u);
  EXPECT_EQ(mode_of(written), 0600u);
  EXPECT_TRUE(std::filesystem::is_empty(own));
}

TEST_F(TempFiles, RefusesBadNamesAndContentBeforeWriting) {
  // Each refusal happens before the base is created and before the opener runs.
  EXPECT_EQ(open(".env", "eA==").error(), Error::refused("invalid file name: .env"));
  EXPECT_EQ(open("a/b.png", "eA==").error(), Error::refused("invalid file name: a/b.png"));
  EXPECT_EQ(open("a.exe", "eA==").error(), Error::refused("unsupported file extension: a.exe"));
  EXPECT_EQ(open("a.png", "eA").error(), Error::refused("invalid base64 content: Invalid padding"));
  EXPECT_FALSE(std::filesystem::exists(base()));
  EXPECT_TRUE(opened_.empty());
}

TEST_F(TempFiles, RefusesAFolderOthersCanChange) {
  const auto folder = base() / "quevra-attachments";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  EXPECT_EQ(open("a.png", "eA==").error().kind(), Error::Kind::Failed);
  std::filesystem::remove(folder);

  std::filesystem::create_directories(home() / "elsewhere");
  // A symlinked folder is refused, and nothing is written at its target.
  std::filesystem::create_directory_symlink(home() / "elsewhere", folder);
  EXPECT_EQ(open("a.png", "eA==").error().kind(), Error::Kind::Failed);
  EXPECT_TRUE(std::filesystem::is_empty(home() / "elsewhere"));
  std::filesystem::remove(folder);

  std::filesystem::create_directories(folder);
  vault_test::write_file(home() / "target.png", "keep");
  std::filesystem::create_symlink(home() / "target.png", folder / "a.png");
  // A symlink in place of the file fails with ELOOP instead of being followed, so the target keeps
  // its content.
  EXPECT_EQ(open("a.png", "eA==").error(), Error::io_errno(ELOOP));
  EXPECT_EQ(read_file(home() / "target.png"), "keep");
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
