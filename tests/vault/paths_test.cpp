/*
 * Checks the vault's name and path rules by what they return. Each Result is turned into one
 * string: "ok" plus any accepted value, or "refused" plus the error text. That lets one table of
 * expected strings cover both accepted and refused input. The pure string rules are tested with no
 * disk at all. The VaultFolders tests use the TempHome fixture to check vault_dir and
 * ensure_no_symlink against real folders and symbolic links.
 */
#include "vault/paths.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support.hpp"
#include "vault/root.hpp"

namespace {

using error::Error;

// The accepted value follows "ok ", so a case also pins the normalized result. For example,
// "docs//a.md" must come back as "ok docs/a.md".
std::string outcome(const error::Result<std::string>& result) {
  return result ? "ok " + *result : "refused " + result.error().text();
}

// A void result carries no value, so success is just "ok".
std::string outcome(const error::Result<void>& result) {
  return result ? "ok" : "refused " + result.error().text();
}

// ".hidden" and ".." are refused, so a leading dot refuses a name. Separators of either kind are
// refused. Spaces, colons and non-ASCII letters are accepted.
TEST(VaultName, Rules) {
  struct Case {
    std::string name, expected;
  };
  const Case cases[] = {
      {"notes", "ok"},
      {"my notes: 2024 ä", "ok"},
      {"", "refused vault name must not be empty"},
      {".hidden", "refused invalid vault name: .hidden"},
      {"..", "refused invalid vault name: .."},
      {"a/b", "refused invalid vault name: a/b"},
      {"a\\b", "refused invalid vault name: a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(vault::validate_vault_name(c.name)), c.expected);
}

TEST(PathRules, EachKindAndItsRefusals) {
  using Rule = error::Result<std::string> (*)(std::string_view);
  struct Case {
    Rule rule;
    std::string path, expected;
  };
  // Each rule decays to the same Rule function pointer, so one table can mix all four kinds.
  const auto doc = vault::sanitize_doc_path;
  const auto folder = vault::sanitize_folder_path;
  const auto attachment = vault::sanitize_attachment_path;
  const auto file = vault::sanitize_vault_file_path;
  // A trailing slash or any non-".md" ending reports the markdown text rather than the generic
  // invalid-path text. Absolute paths, backslashes, empty paths, "." or ".." segments, hidden
  // segments such as ".git" and a bare ".md" give the invalid-path text. Extensions match
  // regardless of case. A control byte and an embedded NUL pass the document rule. The NUL case is
  // built with explicit length 11, because a plain literal would end at the NUL.
  const Case cases[] = {
      {doc, "docs/a.md", "ok docs/a.md"},
      {doc, "docs//a.md", "ok docs/a.md"},
      {doc, "docs/A.MD", "ok docs/A.MD"},
      {doc, "docs/a.md/", "refused only markdown documents are supported: docs/a.md/"},
      {doc, "docs/a.markdown", "refused only markdown documents are supported: docs/a.markdown"},
      {doc, "docs/a.md.png", "refused only markdown documents are supported: docs/a.md.png"},
      {doc, "docs/a.png", "refused only markdown documents are supported: docs/a.png"},
      {doc, "/docs/a.md", "refused invalid document path: /docs/a.md"},
      {doc, "docs\\a.md", "refused invalid document path: docs\\a.md"},
      {doc, "", "refused invalid document path: "},
      {doc, "///", "refused invalid document path: ///"},
      {doc, "docs/../a.md", "refused invalid document path: docs/../a.md"},
      {doc, "docs/./a.md", "refused invalid document path: docs/./a.md"},
      {doc, "docs/.git/x.md", "refused invalid document path: docs/.git/x.md"},
      {doc, ".md", "refused invalid document path: .md"},
      {doc, "a b/c: d\x01.md", "ok a b/c: d\x01.md"},
      {doc, std::string("docs/a\0b.md", 11), "ok " + std::string("docs/a\0b.md", 11)},
      {folder, "docs/x", "ok docs/x"},
      {folder, "docs/x/", "ok docs/x"},
      {folder, "docs", "refused folder must be under docs/: docs"},
      {folder, "notes/x", "refused folder must be under docs/: notes/x"},
      {folder, "Docs/x", "refused folder must be under docs/: Docs/x"},
      {folder, "docs/../x", "refused invalid document path: docs/../x"},
      {attachment, "docs/a.md.png", "ok docs/a.md.png"},
      {attachment, "docs/img/A.PNG", "ok docs/img/A.PNG"},
      {attachment, "docs/a.md", "refused unsupported attachment extension: docs/a.md"},
      {attachment, "docs/tool.exe", "refused unsupported attachment extension: docs/tool.exe"},
      {file, "docs/a.md.png", "ok docs/a.md.png"},
      {file, "docs/a.MD", "ok docs/a.MD"},
      {file, "docs/board.canvas", "refused unsupported file extension: docs/board.canvas"},
      {file, "docs/.x.png", "refused invalid document path: docs/.x.png"},
  };
  // Streaming the path names the failing input, since the rule pointer prints as an address.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.rule(c.path)), c.expected) << c.path;
}

TEST(PathRules, AttachmentExtensions) {
  // The list length and its first and last entries are pinned, so reordering or resizing the list
  // fails here.
  EXPECT_EQ(vault::ATTACHMENT_EXTENSIONS.size(), 70u);
  EXPECT_EQ(vault::ATTACHMENT_EXTENSIONS.front(), "png");
  EXPECT_EQ(vault::ATTACHMENT_EXTENSIONS.back(), "rar");
  struct Case {
    std::string path;
    bool attachment;
  };
  // Only the last segment counts. "dir.png/x" is not an attachment, and "photo.jpeg.md" is judged
  // by ".md". A name that is only an extension (".png") or that ends in a dot is refused.
  const Case cases[] = {
      {"x.png", true},  {"X.PnG", true},      {".png", false},          {"x.", false},
      {"x", false},     {"dir.png/x", false}, {"a.tar.gz", true},       {"a.7z", true},
      {"a.jpe", false}, {"notes/", false},    {"photo.jpeg.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vault::is_attachment_path(c.path), c.attachment) << c.path;
}

TEST(PathRules, TemporaryFileName) {
  struct Case {
    std::string name, expected;
  };
  // Both attachment extensions and ".md" are accepted. Unlike document paths, a name with an
  // embedded NUL is refused here.
  const Case cases[] = {
      {"a.png", "ok"},
      {"notes.md", "ok"},
      {".a.png", "refused invalid file name: .a.png"},
      {".env", "refused invalid file name: .env"},
      {"a/b.png", "refused invalid file name: a/b.png"},
      {"a\\b.png", "refused invalid file name: a\\b.png"},
      {std::string("a\0.png", 6), "refused invalid file name: " + std::string("a\0.png", 6)},
      {"", "refused invalid file name: "},
      {"a.exe", "refused unsupported file extension: a.exe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(vault::sanitize_temp_file_name(c.name)), c.expected);
}

class VaultFolders : public vault_test::TempHome {};

// vault_dir validates the name first. "../real" is refused as invalid, while a name with an
// embedded NUL passes validation and is then not found. Only a folder whose .git is a directory
// counts: a plain folder and a folder whose .git is a file are both "not found".
TEST_F(VaultFolders, VaultDirNeedsAGitDirectoryAndCreatesTheRoot) {
  EXPECT_FALSE(std::filesystem::exists(root()));
  EXPECT_EQ(vault::vault_dir(data(), "missing").error(),
            Error::refused("vault not found: missing"));
  // The vault root exists after a refused lookup, so the lookup creates it.
  EXPECT_TRUE(std::filesystem::is_directory(root()));

  std::filesystem::create_directories(root() / "plain");
  vault_test::write_file(root() / "gitfile" / ".git", "gitdir: elsewhere\n");
  EXPECT_EQ(vault::vault_dir(data(), "plain").error(), Error::refused("vault not found: plain"));
  EXPECT_EQ(vault::vault_dir(data(), "gitfile").error(),
            Error::refused("vault not found: gitfile"));

  const auto real = make_vault("real");
  EXPECT_EQ(*vault::vault_dir(data(), "real"), real);
  std::filesystem::create_directories(root() / "linked");
  std::filesystem::create_directory_symlink(real / ".git", root() / "linked" / ".git");
  // A .git that is a link to a real .git directory is accepted. The vault's own folder is
  // returned, not the link's target.
  EXPECT_EQ(*vault::vault_dir(data(), "linked"), root() / "linked");

  EXPECT_EQ(vault::vault_dir(data(), "../real").error(),
            Error::refused("invalid vault name: ../real"));
  EXPECT_EQ(vault::vault_dir(data(), std::string("real\0x", 6)).error(),
            Error::refused("vault not found: " + std::string("real\0x", 6)));
}

TEST_F(VaultFolders, SymlinkedSegmentsAreRefusedAtAnyDepth) {
  const auto folder = make_vault("v");
  std::filesystem::create_directories(folder / "docs" / "real");
  // This link points at the test home, outside the vault, so any walk through "docs/sub" would
  // leave it.
  std::filesystem::create_directory_symlink(home(), folder / "docs" / "sub");
  vault_test::write_file(folder / "docs" / "real" / "a.md", "x");
  // A file link is refused even though its target lies inside the vault.
  std::filesystem::create_symlink(folder / "docs" / "real" / "a.md", folder / "docs" / "link.md");
  struct Case {
    std::string relative, expected;
  };
  const Case cases[] = {
      {"docs/sub/a.md", "refused symlinked paths are not allowed: docs/sub/a.md"},
      {"docs/sub/deeper/x/y.md", "refused symlinked paths are not allowed: docs/sub/deeper/x/y.md"},
      {"docs/link.md", "refused symlinked paths are not allowed: docs/link.md"},
      {"docs/real/a.md", "ok"},
      {"docs/new/sub/a.md", "ok"},  // the first missing segment comes before any link
      {"missing/sub/a.md", "ok"},
      {std::string("docs/sub\0/a.md", 14), "ok"},  // cannot be examined: the file work fails
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(vault::ensure_no_symlink(folder, c.relative)), c.expected) << c.relative;
  }
}

}  // namespace
