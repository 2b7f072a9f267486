/*
 * Tests the temporary folder helpers. base_from_environment chooses a base directory from the
 * environment, and user_folder adds the user id to the folder name under a shared sticky base.
 * write_file creates the folder, refuses it unless it is a real directory of this user closed to
 * others, and writes or replaces a file with chosen permission bits. The TempFolder fixture aims
 * two levels below a fresh directory, under a parent that does not exist yet, so each first write
 * has to create the chain itself.
 */
#include "temp_dir/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fs_env.hpp"

namespace {

using error::Error;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

TEST(TempBase, TmpdirThenRuntimeDirThenTmp) {
  ScopedEnv tmpdir("TMPDIR", "/t1");
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", "/run/user/7");
  // TMPDIR wins when it is set and non-empty, and an empty TMPDIR falls through as if it were
  // unset. XDG_RUNTIME_DIR comes next, and /tmp is the last resort.
  EXPECT_EQ(temp_dir::base_from_environment(), "/t1");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(temp_dir::base_from_environment(), "/run/user/7");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(temp_dir::base_from_environment(), "/run/user/7");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(temp_dir::base_from_environment(), "/tmp");
}

class TempFolder : public testing::Test {
 protected:
  // The missing component means write_file must create more than one level of folder.
  std::filesystem::path folder() const { return base_.path() / "missing" / "quevra-test"; }
  error::Result<std::filesystem::path> write(std::string_view name, std::string_view content,
                                             temp_dir::FileMode mode = {}) {
    return temp_dir::write_file(folder(), name, content, mode);
  }
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return info.st_mode & 07777;
  }
  std::string refusal() const {
    return "refusing the temporary folder " + folder().string() +
           ": it must be a directory owned by this user and not writable by others";
  }

  TempDir base_;
};

TEST_F(TempFolder, CreatesTheFolderThenWritesAndReplacesTheFile) {
  const auto first = write("notes.md", "old");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, folder() / "notes.md");
  ASSERT_TRUE(write("notes.md", "new"));
  EXPECT_EQ(read_file(folder() / "notes.md"), "new");
  ASSERT_TRUE(write("empty.md", ""));
  EXPECT_EQ(read_file(folder() / "empty.md"), "");
}

TEST_F(TempFolder, TheFolderAndItsFilesAreTheUsersOwnUnlessTheModeSaysOtherwise) {
  // A fixed umask of 022 makes the expected modes below independent of the runner's own setting.
  // It is put back at the end.
  const mode_t umask = ::umask(022);
  ASSERT_TRUE(write("plain.md", "x"));
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(folder() / "plain.md"), 0600u);
  ASSERT_TRUE(write("script", "#!/bin/sh\n", {.bits = 0700, .exact = true}));
  // exact asks for the bits as given, so 0700 holds even though the umask is set.
  EXPECT_EQ(mode_of(folder() / "script"), 0700u);
  // A replaced file gets the bits set exactly, or keeps its own when they are not.
  ::chmod((folder() / "plain.md").c_str(), 0644);
  ASSERT_TRUE(write("plain.md", "y"));
  // With the default mode the hand-set 0644 returns to 0600.
  EXPECT_EQ(mode_of(folder() / "plain.md"), 0600u);
  ::chmod((folder() / "script").c_str(), 0666);
  ASSERT_TRUE(write("script", "#!/bin/sh\n", {.bits = 0700, .exact = false}));
  // With exact false, the replaced script keeps its 0666 instead of taking the 0700 asked for.
  EXPECT_EQ(mode_of(folder() / "script"), 0666u);
  ASSERT_TRUE(write("wide.md", "z", {.bits = 0666, .exact = false}));
  // A new file without exact is filtered by the umask: 0666 with 022 cleared gives 0644.
  EXPECT_EQ(mode_of(folder() / "wide.md"), 0644u);
  // A folder of this user that others may read, as an earlier version made it, is narrowed.
  ::chmod(folder().c_str(), 0755);
  ASSERT_TRUE(write("plain.md", "z"));
  EXPECT_EQ(mode_of(folder()), 0700u);
  ::umask(umask);
}

TEST_F(TempFolder, AFolderNamedForEachUserWhereOthersMayMakeEntries) {
  const auto uid = std::to_string(::geteuid());
  // Under a sticky, world-writable base (01777) the name gets the effective user id as a suffix.
  // Elsewhere the plain name is used.
  EXPECT_EQ(temp_dir::user_folder(base_.path(), "quevra-test"), base_.path() / "quevra-test");
  ::chmod(base_.path().c_str(), 01777);
  EXPECT_EQ(temp_dir::user_folder(base_.path(), "quevra-test"),
            base_.path() / ("quevra-test-" + uid));
}

TEST_F(TempFolder, WhereOthersMayMakeEntriesAFolderTakenByAnotherAccountIsLeftToIt) {
  // Changing a folder's owner to another account needs root, so the test is skipped for anyone
  // else.
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another account needs root";
  const auto shared = base_.path() / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  const auto taken = shared / "quevra-test";
  std::filesystem::create_directory(taken);
  // Hands the folder at the plain name to a different account before the write.
  ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  const auto written = temp_dir::write_file(taken, "a.png", "x");
  ASSERT_TRUE(written) << written.error().display();
  // write_file leaves the taken folder empty and writes into a suffixed sibling in the same shared
  // base, made 0700 with a 0600 file.
  EXPECT_EQ(written->parent_path().parent_path(), shared);
  EXPECT_TRUE(written->parent_path().filename().string().starts_with("quevra-test-"));
  EXPECT_EQ(read_file(*written), "x");
  EXPECT_EQ(mode_of(written->parent_path()), 0700u);
  EXPECT_EQ(mode_of(*written), 0600u);
  EXPECT_TRUE(std::filesystem::is_empty(taken));
}

TEST_F(TempFolder, RefusesAFolderOthersCouldChange) {
  TempDir elsewhere;
  const Error refused = Error::failed(refusal());
  struct Case {
    std::string label;
    std::function<void()> make;
    Error expected;
  };
  const std::vector<Case> cases = {
      {"a link to a folder",
       [&] { std::filesystem::create_directory_symlink(elsewhere.path(), folder()); }, refused},
      {"a folder writable by others",
       [&] {
         std::filesystem::create_directory(folder());
         ::chmod(folder().c_str(), 0777);
       },
       refused},
      {"a folder of another account",
       [&] {
         std::filesystem::create_directory(folder());
         ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
       },
       refused},
      {"a file", [&] { test_support::write_file(folder(), "a file"); }, refused},
      {"a dangling link",
       [&] { std::filesystem::create_symlink(elsewhere.path() / "gone", folder()); }, refused},
  };
  for (const auto& [label, make, expected] : cases) {
    if (label == "a folder of another account" && ::geteuid() != 0) continue;  // needs root
    // Each case starts with the parent in place and folder() made by make. The folder is removed
    // at the end so the next case starts clean.
    std::filesystem::create_directories(folder().parent_path());
    make();
    const auto written = write("a.png", "x");
    ASSERT_FALSE(written) << label;
    EXPECT_EQ(written.error(), expected) << label;
    // Nothing reached the linked directory through the refused folder.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << label;
    EXPECT_FALSE(std::filesystem::exists(folder() / "a.png")) << label;
    std::filesystem::remove_all(folder());
  }
}

TEST_F(TempFolder, DoesNotFollowALinkAtTheFileItself) {
  std::filesystem::create_directories(folder());
  test_support::write_file(base_.path() / "target.png", "keep");
  std::filesystem::create_symlink(base_.path() / "target.png", folder() / "a.png");
  // A symlink at the file's own name makes the write fail with ELOOP, the error an open that
  // refuses to follow a final link reports. The link's target keeps its content.
  EXPECT_EQ(write("a.png", "x").error(), Error::io_errno(ELOOP));
  EXPECT_EQ(read_file(base_.path() / "target.png"), "keep");
}

TEST_F(TempFolder, RefusesANulInsteadOfCuttingThePath) {
  const auto nul = Error::io_message("file name contained an unexpected NUL byte");
  // The name carries an embedded NUL, which a C path would cut short to "a". The write is refused
  // instead of creating a file named a.
  EXPECT_EQ(write(std::string("a\0b.md", 6), "x").error(), nul);
  EXPECT_FALSE(std::filesystem::exists(folder() / "a"));
  const std::filesystem::path nul_folder = base_.path() / std::string("q\0x", 3);
  // The same NUL check applies to the folder path.
  EXPECT_EQ(temp_dir::write_file(nul_folder, "a.md", "x").error(), nul);
  EXPECT_FALSE(std::filesystem::exists(base_.path() / "q"));
}

}  // namespace
