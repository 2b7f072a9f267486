/*
 * Tests the vault's document, attachment and folder-marker writes. Each write goes through a
 * scratch file with a fixed prefix, and the tests check that these scratch files stay out of sight
 * and are cleaned up. The fixture makes a vault "notes" in its data folder. Its helpers can put a
 * folder on another file system and list scratch names below a folder. A free function runs a
 * write as an unprivileged user. The tests cover a .git on another file system, refusals driven by
 * file modes, and removal of scratch files left by writes cut short, both during a write and at
 * start.
 */
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.hpp"
#include "vault/documents.hpp"
#include "vault/files.hpp"
#include "vault/leftovers.hpp"
#include "vault/listing.hpp"

namespace {

using error::Error;
using vault_test::quote;
using vault_test::read_file;
using vault_test::sh;
using vault_test::sh_output;
using vault_test::write_file;
namespace fs = std::filesystem;

class Writes : public vault_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    folder_ = make_vault("notes");
  }
  // The folder made on another file system lies outside the home the base fixture removes. Errors
  // are ignored so that teardown never throws.
  void TearDown() override {
    std::error_code ignored;
    if (!elsewhere_.empty()) fs::remove_all(elsewhere_, ignored);
    TempHome::TearDown();
  }
  const fs::path& folder() const { return folder_; }

  // A new folder on another file system than the test's home, or nothing when there is none.
  std::optional<fs::path> folder_on_another_file_system() {
    // The first candidate whose device differs from the home's gets a fresh folder, recorded so
    // that TearDown removes it.
    struct stat own {};
    if (::stat(home().c_str(), &own) != 0) return std::nullopt;
    for (const std::string candidate : {"/dev/shm", "/run", "/var/tmp", "/tmp"}) {
      struct stat info {};
      if (::stat(candidate.c_str(), &info) != 0 || info.st_dev == own.st_dev) continue;
      std::string pattern = candidate + "/quevra-vault-elsewhere-XXXXXX";
      // mkdtemp fills in the X's in place, hence the writable buffer. On failure the next
      // candidate is tried.
      if (::mkdtemp(pattern.data()) == nullptr) continue;
      elsewhere_ = pattern;
      return elsewhere_;
    }
    return std::nullopt;
  }

  // The entries of `folder` (anywhere below it) whose names begin with `prefix`.
  static std::vector<std::string> entries_named(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(fs::relative(entry.path(), folder).string());
    }
    // Sorting makes the comparisons independent of the directory's iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path folder_;
  fs::path elsewhere_;
};

std::string outcome(const error::Result<void>& result) {
  // A string result lets the assertions print the error text and lets a child process send the
  // result back through a pipe.
  return result ? "ok" : result.error().display();
}

TEST_F(Writes, AGitFolderOnAnotherFileSystemIsWrittenBesideTheTarget) {
  const auto elsewhere = folder_on_another_file_system();
  if (!elsewhere) {
    GTEST_SKIP() << "no second file system beside the one of " << home()
                 << " to hold the vault's .git (tried /dev/shm, /run, /var/tmp, /tmp)";
  }
  write_file(folder() / "docs/a.md", "old\n");
  commit_all(folder(), "seed");
  // With .git on another device, a rename from a scratch file inside .git to the document would
  // fail across file systems, so the writes must stage beside the target. No scratch name may
  // remain afterwards.
  sh("mv " + quote(folder() / ".git") + " " + quote(*elsewhere / "notes.git"));
  fs::create_directory_symlink(*elsewhere / "notes.git", folder() / ".git");

  EXPECT_EQ(outcome(vault::write_document_blocking(data(), "notes", "docs/a.md", "new\n")), "ok");
  EXPECT_EQ(outcome(vault::write_document_blocking(data(), "notes", "docs/deep/b.md", "b\n")),
            "ok");
  EXPECT_EQ(outcome(vault::write_file_base64(data(), "notes", "docs/c.png", "eA==")), "ok");
  EXPECT_EQ(outcome(vault::create_doc_folder(data(), "notes", "docs/plans")), "ok");
  EXPECT_EQ(read_file(folder() / "docs/a.md"), "new\n");
  EXPECT_EQ(read_file(folder() / "docs/deep/b.md"), "b\n");
  EXPECT_EQ(read_file(folder() / "docs/c.png"), "x");
  EXPECT_TRUE(fs::is_regular_file(folder() / "docs/plans/.gitkeep"));
  EXPECT_EQ(entries_named(folder() / "docs", ".quevra-write-"), std::vector<std::string>{});

  // The scratch file of a write in progress is seen neither by the listings nor by git.
  write_file(folder() / "docs/deep/.quevra-write-0123456789abcdef", "half");
  // The scratch file is hidden from both the listing and git. The folder marker is seen by git but
  // not by the listing.
  EXPECT_EQ(*vault::list_documents_blocking(data(), "notes", groups()),
            (std::vector<std::string>{"docs/a.md", "docs/c.png", "docs/deep/b.md"}));
  EXPECT_EQ(sh_output("git -C " + quote(folder()) + " add -A --dry-run"),
            "add 'docs/a.md'\nadd 'docs/c.png'\nadd 'docs/deep/b.md'\nadd 'docs/plans/.gitkeep'");
  EXPECT_EQ(sh_output("git -C " + quote(folder()) + " status --porcelain --untracked-files=all"),
            " M docs/a.md\n?? docs/c.png\n?? docs/deep/b.md\n?? docs/plans/.gitkeep");
}

// Runs `work` as the user and group `nobody` when the test runs as root, who may write whatever
// the mode says (in a child process, which drops its privileges), else as the test's own user;
// answers what `work` answered.
std::string as_unprivileged_user(const std::function<std::string()>& work) {
  // Without root, the mode checks already apply to the test's own user.
  if (::geteuid() != 0) return work();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    constexpr uid_t kNobody = 65534;
    std::string answer = "could not become nobody";
    // Groups go first, then the gid, then the uid: once the uid is dropped, the gid could no
    // longer be changed.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
        ::setresuid(kNobody, kNobody, kNobody) == 0) {
      answer = work();
    }
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The write end was closed in the parent, so the read loop ends when the child exits.
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipe_fds[0]);
  // Reaps the child. Its exit status carries nothing; the answer is what it wrote.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return answer;
}

TEST_F(Writes, AFileTheUserMayNotWriteIsRefusedAndKept) {
  // Folders the user may write into: only the files' own modes say no.
  for (const auto& path : {home(), home() / "data", root().parent_path(), root(), folder()}) {
    // Every folder on the way is traversable for nobody, and docs, plans and .git are writable by
    // anyone. A scratch file plus a rename could therefore replace a read-only file, and the
    // writes must refuse with EACCES instead.
    fs::permissions(path, fs::perms(0755));
  }
  write_file(folder() / "docs/read-only.md", "mine\n");
  write_file(folder() / "docs/read-only.png", "mine");
  write_file(folder() / "docs/writable.md", "theirs\n");
  write_file(folder() / "docs/plans/.gitkeep", "marker");
  fs::permissions(folder() / "docs", fs::perms(0777));
  fs::permissions(folder() / "docs/plans", fs::perms(0777));
  fs::permissions(folder() / ".git", fs::perms(0777));
  for (const auto* path : {"docs/read-only.md", "docs/read-only.png", "docs/plans/.gitkeep"}) {
    fs::permissions(folder() / path, fs::perms(0444));
  }
  fs::permissions(folder() / "docs/writable.md", fs::perms(0666));

  struct Case {
    std::string name;
    std::function<error::Result<void>()> write;
    std::string answer;
  };
  const auto denied = Error::io_errno(EACCES).display();
  const Case cases[] = {
      {"document",
       [&] { return vault::write_document_blocking(data(), "notes", "docs/read-only.md", "x"); },
       denied},
      {"attachment",
       [&] { return vault::write_file_base64(data(), "notes", "docs/read-only.png", "eA=="); },
       denied},
      {"folder marker", [&] { return vault::create_doc_folder(data(), "notes", "docs/plans"); },
       denied},
      {"writable document",
       [&] { return vault::write_document_blocking(data(), "notes", "docs/writable.md", "new\n"); },
       "ok"},
  };
  for (const auto& c : cases) {
    // As root, each case runs in its own child that drops privileges.
    EXPECT_EQ(as_unprivileged_user([&] { return outcome(c.write()); }), c.answer) << c.name;
  }
  EXPECT_EQ(read_file(folder() / "docs/read-only.md"), "mine\n");
  EXPECT_EQ(read_file(folder() / "docs/read-only.png"), "mine");
  EXPECT_EQ(read_file(folder() / "docs/plans/.gitkeep"), "marker");
  EXPECT_EQ(read_file(folder() / "docs/writable.md"), "new\n");
  // Replacing the writable document keeps its mode of 0666.
  EXPECT_EQ(fs::status(folder() / "docs/writable.md").permissions(), fs::perms(0666));
  // Refused writes leave no scratch file in .git.
  EXPECT_EQ(entries_named(folder() / ".git", "quevra-write-"), std::vector<std::string>{});
}

TEST_F(Writes, ScratchFilesOfWritesCutShortGoAndWritesInProgressStay) {
  const auto git = folder() / ".git";
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto leave = [](const fs::path& path, std::optional<fs::file_time_type> modified) {
    write_file(path, "half a write");
    if (modified) fs::last_write_time(path, *modified);
  };
  // Only names with the prefix and sixteen lowercase hex digits are candidates. A candidate goes
  // only if it is an old, unlocked regular file.
  leave(git / "quevra-write-00000000000000aa", an_hour_ago);    // cut short: goes
  leave(git / "quevra-write-00000000000000bb", an_hour_ago);    // locked: a write in progress
  leave(git / "quevra-write-00000000000000cc", std::nullopt);   // just made: its lock may follow
  leave(git / "quevra-write-notes", an_hour_ago);               // not a name of ours
  leave(git / "quevra-write-00000000000000DD", an_hour_ago);    // not a name of ours
  fs::create_directory(git / "quevra-write-00000000000000ee");  // not a file
  fs::last_write_time(git / "quevra-write-00000000000000ee", an_hour_ago);
  const vault::files::FileDescriptor held(
      ::open((git / "quevra-write-00000000000000bb").c_str(), O_RDONLY | O_CLOEXEC));
  // A nonblocking exclusive lock held for the rest of the test marks the write as in progress.
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

  ASSERT_EQ(outcome(vault::write_document_blocking(data(), "notes", "docs/a.md", "a\n")), "ok");
  // The write itself cleans its vault's .git. The sort puts the uppercase name first in byte
  // order.
  EXPECT_EQ(
      entries_named(git, "quevra-write-"),
      (std::vector<std::string>{"quevra-write-00000000000000DD", "quevra-write-00000000000000bb",
                                "quevra-write-00000000000000cc", "quevra-write-00000000000000ee",
                                "quevra-write-notes"}));

  // At start, without a write: every vault's leftovers go.
  const auto other = make_vault("other");
  leave(other / ".git" / "quevra-write-00000000000000ff", an_hour_ago);
  // Cleanup at start covers every vault in the data folder. The five entries kept in notes stay as
  // they were.
  vault::remove_leftovers_blocking(data());
  EXPECT_EQ(entries_named(other / ".git", "quevra-write-"), std::vector<std::string>{});
  EXPECT_EQ(entries_named(git, "quevra-write-").size(), 5u);
}

}  // namespace
