/*
 * Tests the per-document git history calls on a vault whose commits the fixture makes with the git
 * command line. They cover listing the commits that touched one path, reading a document's text as
 * of a commit, and validating commit ids. Each commit helper call writes one file, stages
 * everything and commits. Tests interleave commits to other paths and check that those are left
 * out.
 */
#include "vault/history.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include "support.hpp"

namespace {

using error::Error;
using vault_test::quote;
using vault_test::sh;
using vault_test::sh_output;
using vault_test::write_file;

class History : public vault_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    folder_ = make_vault("notes");
  }
  // Writes the file, stages all changes, commits with the given message (an empty one is allowed)
  // and returns the new HEAD sha.
  std::string commit(const std::string& path, const std::string& content,
                     const std::string& message) {
    write_file(folder_ / path, content);
    sh("git -C " + quote(folder_) + " add -A && git -C " + quote(folder_) +
       " commit -q --allow-empty-message -m " + quote(message));
    return sh_output("git -C " + quote(folder_) + " rev-parse HEAD");
  }
  std::filesystem::path folder_;
};

TEST_F(History, ListsTheCommitsOfOnePathNewestFirst) {
  const auto first = commit("docs/a.md", "1\n", "Create a");
  commit("docs/other.md", "x\n", "Unrelated");
  const auto second = commit("docs/a.md", "2\n", "");
  const auto third = commit("docs/a.md", "3\n", "Edit a: with\ttabs and \"quotes\"");
  commit("docs/img/p.png", "png", "Picture");

  // The doubled slash is normalised; only the three commits that touched docs/a.md come back,
  // newest first.
  const auto entries = *vault::doc_history_blocking(data(), "notes", "docs//a.md", groups());
  ASSERT_EQ(entries.size(), 3u);
  // The author date is compared with git's own strict ISO form for the same commit.
  const auto date = sh_output("git -C " + quote(folder_) + " log -1 --format=%aI " + third);
  EXPECT_EQ(entries[0], (vault::DocCommitEntry{third, "Edit a: with\ttabs and \"quotes\"",
                                               "Test Author", date}));
  EXPECT_EQ(entries[1].sha, second);
  EXPECT_EQ(entries[1].message, "");
  EXPECT_EQ(entries[2].sha, first);
  // The JSON form uses camelCase keys in the order sha, message, authorName, authorDate.
  EXPECT_EQ(boost::json::serialize(vault::to_json(entries[2])),
            R"({"sha":")" + first +
                R"(","message":"Create a","authorName":"Test Author","authorDate":")" +
                entries[2].author_date + R"("})");

  // Attachments have history too, and a path never committed gives an empty list, but a .canvas
  // path is refused.
  EXPECT_EQ(vault::doc_history_blocking(data(), "notes", "docs/img/p.png", groups())->size(), 1u);
  EXPECT_TRUE(vault::doc_history_blocking(data(), "notes", "docs/never.md", groups())->empty());
  EXPECT_EQ(vault::doc_history_blocking(data(), "notes", "docs/board.canvas", groups()).error(),
            Error::refused("unsupported file extension: docs/board.canvas"));
}

TEST_F(History, NoSubjectOrNameOfATeammateHidesOrWidensAHistory) {
  // A subject holding the separators of a line-based log; a file whose name is a glob.
  const auto hidden = commit("docs/a.md", "1\n",
                             "one\x1f"
                             "two\x1f"
                             "three\x1f"
                             "four");
  const auto glob = commit("docs/*.md", "g\n", "Create the glob-named file");
  commit("docs/b.md", "b\n", "Create b");

  // The 0x1f bytes in the subject come back intact, so the history is not split on them.
  const auto a = *vault::doc_history_blocking(data(), "notes", "docs/a.md", groups());
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].sha, hidden);
  EXPECT_EQ(a[0].message,
            "one\x1f"
            "two\x1f"
            "three\x1f"
            "four");
  EXPECT_EQ(a[0].author_name, "Test Author");
  // An inherited pathspec setting that git cannot combine with literal paths is not passed on.
  ::setenv("GIT_ICASE_PATHSPECS", "1", 1);
  const auto named = *vault::doc_history_blocking(data(), "notes", "docs/*.md", groups());
  ::unsetenv("GIT_ICASE_PATHSPECS");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].sha, glob);
}

TEST_F(History, APathThatWasAFolderAtTheCommitHasNoText) {
  const auto folder = commit("docs/x.md/inner.md", "inner\n", "A folder named like a document");
  sh("git -C " + quote(folder_) + " rm -q -r docs/x.md");
  const auto file = commit("docs/x.md", "file\n", "Now a document");
  // At the commit where docs/x.md was a folder there is no text, which gives an empty optional
  // rather than an error.
  EXPECT_EQ(*vault::read_doc_at_ref_blocking(data(), "notes", "docs/x.md", folder, groups()),
            std::nullopt);
  EXPECT_EQ(**vault::read_doc_at_ref_blocking(data(), "notes", "docs/x.md", file, groups()),
            "file");
}

TEST_F(History, ReadsADocumentAtACommit) {
  const auto before = commit("docs/other.md", "x\n", "Before a");
  const auto created = commit("docs/a.md", "\n  first text\n\n", "Create a");
  commit("docs/a.md", "second\n", "Edit a");

  // The text at a commit comes back trimmed: "\n  first text\n\n" reads as "first text".
  EXPECT_EQ(**vault::read_doc_at_ref_blocking(data(), "notes", "docs/a.md", created, groups()),
            "first text");
  // A 7-digit prefix of the sha resolves to the same commit.
  EXPECT_EQ(**vault::read_doc_at_ref_blocking(data(), "notes", "docs/a.md", created.substr(0, 7),
                                              groups()),
            "first text");
  // Before the file existed, and for a sha that no commit has, the answer is an empty optional
  // rather than an error.
  EXPECT_EQ(*vault::read_doc_at_ref_blocking(data(), "notes", "docs/a.md", before, groups()),
            std::nullopt);
  EXPECT_EQ(*vault::read_doc_at_ref_blocking(data(), "notes", "docs/a.md", "deadbeef", groups()),
            std::nullopt);
  // Only Markdown can be read at a commit.
  EXPECT_EQ(
      vault::read_doc_at_ref_blocking(data(), "notes", "docs/p.png", created, groups()).error(),
      Error::refused("only markdown documents are supported: docs/p.png"));
}

TEST(CommitSha, FourToFortyHexDigits) {
  struct Case {
    std::string sha;
    bool accepted;
  };
  // Accepted ids are 4 to 40 hex digits in either case; names such as HEAD or main, and ids with a
  // leading dash, are refused with the id echoed.
  const Case cases[] = {
      {"abcd", true},
      {"ABCDEF0123", true},
      {std::string(40, 'f'), true},
      {"abc", false},
      {std::string(41, 'a'), false},
      {"abcg", false},
      {"HEAD", false},
      {"main", false},
      {"-abc", false},
  };
  for (const auto& c : cases) {
    const auto result = vault::validate_commit_sha(c.sha);
    EXPECT_EQ(result.has_value(), c.accepted) << c.sha;
    if (!c.accepted) EXPECT_EQ(result.error(), Error::refused("invalid commit sha: " + c.sha));
  }
}

}  // namespace
