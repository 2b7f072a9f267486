/*
 * Checks how vaults under the root are listed and described. list_vaults_blocking keeps folders
 * holding a .git directory, sorted by lower-cased name. read_vault reports the branch, the remote
 * URL and whether the tree is dirty, and to_json serializes this with camelCase keys. A vault
 * whose git data cannot be read is left out with one stderr line, and the remaining vaults are
 * still returned. Blocking FIFOs and a git status that stalls are among the cases, and FifoRelease
 * makes such a run fail the test instead of hanging it.
 */
#include "vault/records.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include "support.hpp"

namespace {

using vault_test::FifoRelease;
using vault_test::quote;
using vault_test::sh;
using vault_test::write_file;

class Records : public vault_test::TempHome {
 protected:
  // This assumes the listing itself succeeds and keeps the order it returned.
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    const auto vaults = vault::list_vaults_blocking(data(), groups());
    for (const auto& vault : *vaults) names.push_back(vault.name);
    return names;
  }
};

TEST_F(Records, ListsOnlyFoldersWithAGitDirectorySortedByLowerCaseName) {
  EXPECT_TRUE(vault::list_vaults_blocking(data(), groups())->empty());
  EXPECT_TRUE(std::filesystem::is_directory(root()));

  // ".hidden" is listed here even though validate_vault_name refuses it. It sorts first because
  // '.' comes before letters.
  for (const auto* name : {"beta", "Alpha", "alpha", ".hidden"}) make_vault(name);
  std::filesystem::create_directories(root() / "plain");
  write_file(root() / "file", "x");
  // Both this folder, whose .git is a file, and "plain" must be left out. "linked", whose .git is
  // a link to a directory, must be kept.
  write_file(root() / "gitfile" / ".git", "gitdir: ../beta/.git\n");
  std::filesystem::create_directories(root() / "linked");
  std::filesystem::create_directory_symlink(root() / "beta" / ".git", root() / "linked" / ".git");

  // Equal lower-cased names keep the order in which the directory was read.
  std::vector<std::string> alphas;
  for (const auto& entry : std::filesystem::directory_iterator(root())) {
    const auto name = entry.path().filename().string();
    if (name == "Alpha" || name == "alpha") alphas.push_back(name);
  }
  // Skipping non-vault folders must write nothing to stderr.
  testing::internal::CaptureStderr();
  const auto names = listed_names();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", alphas[0], alphas[1], "beta", "linked"}));
}

TEST_F(Records, RecordsReportBranchRemoteAndChanges) {
  const auto bare = make_remote("origin", {{"docs/a.md", "a\n"}});
  sh("git clone -q " + quote(bare) + " " + quote(root() / "cloned"));
  const auto local = make_vault("local");
  // An untracked file alone makes "local" dirty.
  write_file(local / "docs/untracked.md", "u");

  const auto cloned = *vault::read_vault(root() / "cloned", groups());
  EXPECT_EQ(cloned, (vault::LocalVault{"cloned", (root() / "cloned").string(), "main",
                                       bare.string(), false}));
  EXPECT_EQ(boost::json::serialize(vault::to_json(cloned)),
            R"({"name":"cloned","path":")" + (root() / "cloned").string() +
                R"(","branch":"main","remoteUrl":")" + bare.string() + R"(","isDirty":false})");

  const auto fresh = *vault::read_vault(local, groups());
  EXPECT_EQ(fresh.branch, "main");
  // With no remote the URL is empty, and it serializes as null rather than being omitted.
  EXPECT_EQ(fresh.remote_url, std::nullopt);
  EXPECT_TRUE(fresh.is_dirty);
  EXPECT_NE(
      boost::json::serialize(vault::to_json(fresh)).find(R"("remoteUrl":null,"isDirty":true})"),
      std::string::npos);

  write_file(root() / "cloned/docs/a.md", "changed\n");
  EXPECT_TRUE(vault::read_vault(root() / "cloned", groups())->is_dirty);
  // "-f" discards the edit, and the detached HEAD must then report "(detached)".
  sh("git -C " + quote(root() / "cloned") + " checkout -q -f --detach HEAD");
  EXPECT_EQ(vault::read_vault(root() / "cloned", groups())->branch, "(detached)");
}

TEST_F(Records, AnUnreadableVaultIsLeftOutWithALine) {
  make_vault("good");
  const auto broken = make_vault("broken");
  // A HEAD that is not a ref makes git fail. The vault is skipped with exactly one line starting
  // with its path and "git: ".
  write_file(broken / ".git" / "HEAD", "not a ref\n");
  testing::internal::CaptureStderr();
  const auto names = listed_names();
  const auto errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(names, std::vector<std::string>{"good"});
  EXPECT_EQ(errors.rfind("skipping unreadable vault " + broken.string() + ": git: ", 0), 0u)
      << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
}

TEST_F(Records, ManyVaultsKeepTheirOrderAndTheirLines) {
  std::vector<std::string> good;
  // i % 5 == 2 breaks v102, v107 and v112, leaving 11 good vaults. Their names already sort in
  // creation order.
  for (int i = 0; i < 14; ++i) {
    const auto name = "v" + std::to_string(100 + i);
    const auto folder = make_vault(name);
    if (i % 5 == 2) {
      write_file(folder / ".git" / "HEAD", "broken\n");
    } else {
      good.push_back(name);
    }
  }
  std::string expected_prefixes;
  // Skip lines are expected in directory-read order.
  for (const auto& entry : std::filesystem::directory_iterator(root())) {
    const auto name = entry.path().filename().string();
    if (std::find(good.begin(), good.end(), name) == good.end()) {
      expected_prefixes += "skipping unreadable vault " + entry.path().string() + ": git: ";
    }
  }
  testing::internal::CaptureStderr();
  const auto names = listed_names();
  const auto errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(names, good);
  std::string prefixes;
  for (std::size_t start = 0; start < errors.size();) {
    const auto end = errors.find('\n', start);
    const auto line = errors.substr(start, end - start);
    // 7 is the length of ": git: ". Each line is compared only up to that marker, because git's
    // own message after it varies.
    prefixes += line.substr(0, line.find(": git: ") + 7);
    start = end + 1;
  }
  EXPECT_EQ(prefixes, expected_prefixes);
}

// Each vault has one git file, or its .gitignore, replaced by a FIFO. The error must say "not a
// regular file" with the FIFO path, so the file type is checked before anything is read. Both
// lists are sorted, so line order is not tested here.
TEST_F(Records, AVaultWhoseGitMetadataIsAFifoIsLeftOutAtOnce) {
  const std::string cases[] = {".git/HEAD",         ".git/config",
                               ".git/index",        ".git/refs/heads/main",
                               ".git/info/exclude", ".gitignore"};
  std::vector<std::filesystem::path> fifos;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto folder = make_vault("fifo-" + std::to_string(i));
    write_file(folder / "docs/a.md", "a\n");
    write_file(folder / ".gitignore", "*.tmp\n");
    commit_all(folder, "seed");
    const auto fifo = folder / cases[i];
    // mkfifo fails on an existing path, so the committed file is removed first.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    fifos.push_back(fifo);
    expected.push_back("skipping unreadable vault " + folder.string() +
                       ": io: not a regular file: " + fifo.string());
  }
  make_vault("good");
  std::vector<std::string> names;
  std::string errors;
  {
    // The scope ends before the assertions, so the destructor stops the release thread first.
    const FifoRelease release(fifos, std::chrono::seconds(20));
    testing::internal::CaptureStderr();
    names = listed_names();
    errors = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(names, std::vector<std::string>{"good"});
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < errors.size();) {
    const auto end = errors.find('\n', start);
    lines.push_back(errors.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST_F(Records, AVaultWhoseGitStallsIsLeftOutWithoutHoldingBackTheOthers) {
  // Only `git status` itself finds this FIFO, deep in the work tree.
  const auto stalled = make_vault("stalled");
  write_file(stalled / "docs/a.md", "a\n");
  commit_all(stalled, "seed");
  const auto fifo = stalled / "docs/.gitignore";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  make_vault("good");
  std::vector<std::string> names;
  std::string errors;
  {
    // The release waits 40s, far past the 5s timeout. The expected line therefore proves the
    // timeout fired, not the FIFO being opened from the other end.
    const FifoRelease release({fifo}, std::chrono::seconds(40));
    testing::internal::CaptureStderr();
    names = listed_names();
    errors = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(names, std::vector<std::string>{"good"});
  EXPECT_EQ(errors, "skipping unreadable vault " + stalled.string() +
                        ": git: `git status --porcelain=v2 --branch` timed out after 5s\n");
}

// The schema is compared as exact serialized text. remoteUrl accepts string or null and is the
// only key left out of "required".
TEST(RecordSchema, DescribesTheFiveKeys) {
  EXPECT_EQ(
      boost::json::serialize(vault::local_vault_schema()),
      R"({"type":"object","properties":{"name":{"type":"string"},"path":{"type":"string"},)"
      R"("branch":{"type":"string"},"remoteUrl":{"type":["string","null"]},)"
      R"("isDirty":{"type":"boolean"}},"required":["name","path","branch","isDirty"],)"
      R"("description":"ローカルにクローン済みの docs vault。TS 側 `LocalVault`（entities/vault）と 1:1 対応。"})");
}

}  // namespace
