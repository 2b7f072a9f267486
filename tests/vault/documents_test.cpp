/*
 * Exercises the vault document calls against a real vault folder: Markdown reads and writes,
 * Base64 attachment transfer, moves, deletes, folder markers and handing files to an opener. Each
 * test gets a fresh "notes" vault from the fixture. It writes files either directly or through the
 * calls, then checks both the returned Result and what ended up on disk. Refusals are compared by
 * their exact message text.
 */
#include "vault/documents.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support.hpp"
#include "vault/base64.hpp"

namespace {

using error::Error;
using vault_test::read_file;
using vault_test::write_file;

// Fixture that gives every test its own vault named "notes" and keeps the vault folder's path for
// checks made directly on disk.
class Documents : public vault_test::TempHome {
 protected:
  void SetUp() override {
    // The base fixture's setup runs before make_vault is called on it.
    TempHome::SetUp();
    folder_ = make_vault("notes");
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Twelve bytes with a NUL in the middle; the length is passed explicitly, because building from
// the literal alone would stop at the NUL and leave "notes/a".
const std::string kNul("notes/a\0b.md", 12);

TEST_F(Documents, ReadAndWriteDocuments) {
  // Writing creates the missing parent folders docs/new/deeper and keeps CRLF line endings byte
  // for byte.
  ASSERT_TRUE(vault::write_document_blocking(data(), "notes", "docs/new/deeper/a.md", "# A\r\n"));
  EXPECT_EQ(read_file(folder() / "docs/new/deeper/a.md"), "# A\r\n");
  // The doubled slash names the same file, so this overwrites the earlier write rather than making
  // a second file.
  ASSERT_TRUE(vault::write_document_blocking(data(), "notes", "docs//new/deeper/a.md", "B"));
  EXPECT_EQ(*vault::read_document_blocking(data(), "notes", "docs/new/deeper/a.md"), "B");
  // read_doc_source yields a Result holding an optional text, hence the double dereference.
  EXPECT_EQ(**vault::read_doc_source(data(), "notes", "docs/new/deeper/a.md"), "B");

  // The blocking read reports a missing document as an ENOENT I/O error, while read_doc_source
  // below reports it as an empty optional.
  EXPECT_EQ(vault::read_document_blocking(data(), "notes", "docs/missing.md").error(),
            Error::io_errno(ENOENT));
  // display() renders the errno as the system message followed by the OS error number.
  EXPECT_EQ(vault::read_document_blocking(data(), "notes", "docs/missing.md").error().display(),
            "io: No such file or directory (os error 2)");
  EXPECT_EQ(*vault::read_doc_source(data(), "notes", "docs/missing.md"), std::nullopt);

  // Bytes that are not UTF-8 make both readers fail with an Io error rather than return altered
  // text.
  write_file(folder() / "docs/latin1.md", "caf\xE9");
  EXPECT_EQ(vault::read_document_blocking(data(), "notes", "docs/latin1.md").error().kind(),
            Error::Kind::Io);
  EXPECT_EQ(vault::read_doc_source(data(), "notes", "docs/latin1.md").error().kind(),
            Error::Kind::Io);

  // Only .md is readable as a document; both readers refuse with the path as given.
  for (const auto* path : {"docs/a.png"}) {
    const auto refused =
        Error::refused(std::string("only markdown documents are supported: ") + path);
    EXPECT_EQ(vault::read_document_blocking(data(), "notes", path).error(), refused);
    EXPECT_EQ(vault::read_doc_source(data(), "notes", path).error(), refused);
  }
  // An unknown vault name is refused before any path work.
  EXPECT_EQ(vault::write_document_blocking(data(), "other", "docs/a.md", "x").error(),
            Error::refused("vault not found: other"));
}

TEST_F(Documents, NothingIsWrittenOutsideTheVault) {
  std::filesystem::create_directories(home() / "outside");
  // docs is replaced by a symlink to a folder outside the vault, so any write that followed the
  // link would land in outside.
  std::filesystem::create_directory_symlink(home() / "outside", folder() / "docs");
  // Counts every entry under the home before the attempts; an equal count afterwards shows nothing
  // was created anywhere.
  const auto before = std::distance(std::filesystem::recursive_directory_iterator(home()),
                                    std::filesystem::recursive_directory_iterator());
  struct Case {
    std::string path, message;
  };
  // One case per rule: a symlinked segment, parent-folder escapes, an absolute path, backslash
  // separators and a hidden .git segment.
  const Case cases[] = {
      {"docs/a.md", "symlinked paths are not allowed: docs/a.md"},
      {"../../outside/a.md", "invalid document path: ../../outside/a.md"},
      {"/tmp/a.md", "invalid document path: /tmp/a.md"},
      {"x\\..\\a.md", "invalid document path: x\\..\\a.md"},
      {".git/hooks/a.md", "invalid document path: .git/hooks/a.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vault::write_document_blocking(data(), "notes", c.path, "x").error(),
              Error::refused(c.message));
    // The same paths with .png appended go through the attachment writer, which must refuse them
    // too; only the kind is compared here.
    EXPECT_EQ(vault::write_file_base64(data(), "notes", c.path + ".png", "eA==").error().kind(),
              Error::Kind::Refused);
  }
  const auto after = std::distance(std::filesystem::recursive_directory_iterator(home()),
                                   std::filesystem::recursive_directory_iterator());
  EXPECT_EQ(before, after);
  EXPECT_TRUE(std::filesystem::is_empty(home() / "outside"));

  // A NUL passes the rules and the file work fails, instead of cutting the path at the NUL.
  EXPECT_EQ(vault::write_document_blocking(data(), "notes", kNul, "x").error(),
            Error::io_message("file name contained an unexpected NUL byte"));
  // Nothing may appear under the prefix that comes before the NUL.
  EXPECT_FALSE(std::filesystem::exists(folder() / "notes/a"));
}

TEST_F(Documents, AttachmentsTravelAsStrictBase64) {
  // The bytes include CR LF, a NUL and 0xFF, so any text-mode or C-string handling along the way
  // would corrupt them.
  const std::string bytes("\x89PNG\r\n\0\xFF", 8);
  ASSERT_TRUE(
      vault::write_file_base64(data(), "notes", "docs/img/a.png", vault::base64::encode(bytes)));
  EXPECT_EQ(read_file(folder() / "docs/img/a.png"), bytes);
  // read_file_base64 returns the same canonical encoding that was written.
  EXPECT_EQ(*vault::read_file_base64(data(), "notes", "docs/img/a.png"),
            vault::base64::encode(bytes));
  EXPECT_EQ(**vault::read_doc_attachment(data(), "notes", "docs/img/a.png"),
            vault::base64::encode(bytes));

  // Like read_doc_source, read_doc_attachment turns a missing file into an empty optional, while
  // read_file_base64 reports ENOENT.
  EXPECT_EQ(*vault::read_doc_attachment(data(), "notes", "docs/img/none.png"), std::nullopt);
  EXPECT_EQ(vault::read_file_base64(data(), "notes", "docs/img/none.png").error(),
            Error::io_errno(ENOENT));

  struct Case {
    std::string path, content, message;
  };
  // The decoder is strict: missing padding is refused, and a trailing LF or CRLF is refused naming
  // the first bad byte and its offset, 61 being '=' and 13 being CR, both at offset 2. A .md
  // target and an escaping path are refused as well.
  const Case cases[] = {
      {"docs/b.png", "eA", "invalid base64 content: Invalid padding"},
      {"docs/b.png", "eA==\n", "invalid base64 content: Invalid symbol 61, offset 2."},
      {"docs/b.png", "eA\r\n", "invalid base64 content: Invalid symbol 13, offset 2."},
      {"docs/b.md", "eA", "unsupported attachment extension: docs/b.md"},
      {"../b.png", "eA", "invalid document path: ../b.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vault::write_file_base64(data(), "notes", c.path, c.content).error(),
              Error::refused(c.message));
    // No refused case may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(folder() / "docs/b.png"));
  }
  // Empty content is valid Base64 and creates an empty file; .txt is accepted as an attachment
  // extension.
  ASSERT_TRUE(vault::write_file_base64(data(), "notes", "docs/empty.txt", ""));
  EXPECT_EQ(std::filesystem::file_size(folder() / "docs/empty.txt"), 0u);
}

TEST_F(Documents, AnAttachmentTooLargeToShowIsRefusedNamingItsSize) {
  write_file(folder() / "docs/huge.png", "");
  // The file is made sparse by resizing to one byte over MAX_ATTACHMENT_BYTES; the message shows
  // 67108865 against the limit of 67108864, and both readers give the same refusal.
  std::filesystem::resize_file(folder() / "docs/huge.png", vault::MAX_ATTACHMENT_BYTES + 1);
  const auto refused = Error::refused(
      "attachment too large to show: docs/huge.png is 67108865 bytes, the limit is 67108864 "
      "bytes");
  EXPECT_EQ(vault::read_doc_attachment(data(), "notes", "docs/huge.png").error(), refused);
  EXPECT_EQ(vault::read_file_base64(data(), "notes", "docs/huge.png").error(), refused);
}

TEST_F(Documents, MoveKeepsEveryExistingDestination) {
  write_file(folder() / "docs/a.md", "A");
  write_file(folder() / "docs/b.md", "B");
  // Moves never overwrite: a move onto itself or onto another existing file is refused, and the
  // message echoes the destination as typed, doubled slash included.
  EXPECT_EQ(vault::move_document(data(), "notes", "docs/a.md", "docs/a.md").error(),
            Error::refused("destination already exists: docs/a.md"));
  EXPECT_EQ(vault::move_document(data(), "notes", "docs/a.md", "docs//b.md").error(),
            Error::refused("destination already exists: docs//b.md"));
  EXPECT_EQ(vault::move_document(data(), "notes", "docs/none.md", "docs/c.md").error(),
            Error::refused("file not found: docs/none.md"));
  // A directory named like a document counts as not found, so only regular files are moved.
  std::filesystem::create_directories(folder() / "docs/dir.md");
  EXPECT_EQ(vault::move_document(data(), "notes", "docs/dir.md", "docs/c.md").error(),
            Error::refused("file not found: docs/dir.md"));
  // .exe is refused as a destination, while moving a .md to a .png below a new img folder is
  // accepted.
  EXPECT_EQ(vault::move_document(data(), "notes", "docs/a.md", "docs/a.exe").error(),
            Error::refused("unsupported file extension: docs/a.exe"));

  ASSERT_TRUE(vault::move_document(data(), "notes", "docs/a.md", "docs/img/a.png"));
  EXPECT_EQ(read_file(folder() / "docs/img/a.png"), "A");
  EXPECT_FALSE(std::filesystem::exists(folder() / "docs/a.md"));
  EXPECT_EQ(read_file(folder() / "docs/b.md"), "B");
}

TEST_F(Documents, DeleteFilesAndFolders) {
  write_file(folder() / "docs/a.md", "A");
  ASSERT_TRUE(vault::delete_doc_file(data(), "notes", "docs/a.md"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "docs/a.md"));
  // Deleting a file that is already gone succeeds, so repeated deletes are harmless.
  EXPECT_TRUE(vault::delete_doc_file(data(), "notes", "docs/a.md"));
  std::filesystem::create_directories(folder() / "docs/folder.md");
  // A folder passed to delete_doc_file is an Io error rather than being removed.
  EXPECT_EQ(vault::delete_doc_file(data(), "notes", "docs/folder.md").error().kind(),
            Error::Kind::Io);

  // Creating a folder makes its parents and an empty .gitkeep marker inside it.
  ASSERT_TRUE(vault::create_doc_folder(data(), "notes", "docs/plans/q1"));
  EXPECT_EQ(std::filesystem::file_size(folder() / "docs/plans/q1/.gitkeep"), 0u);
  write_file(folder() / "docs/plans/q1/.gitkeep", "old");
  // Creating again, here with a trailing slash, succeeds and truncates the existing marker back to
  // zero bytes.
  ASSERT_TRUE(vault::create_doc_folder(data(), "notes", "docs/plans/q1/"));
  EXPECT_EQ(std::filesystem::file_size(folder() / "docs/plans/q1/.gitkeep"), 0u);
  // The folder must lie below docs/, so docs itself is refused.
  EXPECT_EQ(vault::create_doc_folder(data(), "notes", "docs").error(),
            Error::refused("folder must be under docs/: docs"));

  write_file(folder() / "docs/plans/keep.md", "K");
  ASSERT_TRUE(vault::create_doc_folder(data(), "notes", "docs/plans"));
  // Deleting a folder that still holds other files removes only its marker and keeps the rest.
  ASSERT_TRUE(vault::delete_doc_folder(data(), "notes", "docs/plans"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "docs/plans/.gitkeep"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "docs/plans/keep.md"));
  // A folder holding nothing but its marker is removed completely.
  ASSERT_TRUE(vault::delete_doc_folder(data(), "notes", "docs/plans/q1"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "docs/plans/q1"));
  // A folder that never existed counts as deleted.
  EXPECT_TRUE(vault::delete_doc_folder(data(), "notes", "docs/never"));
}

TEST_F(Documents, OpenVaultFileHandsRegularFilesAndTheVaultsFolderToTheOpener) {
  std::vector<std::filesystem::path> opened;
  // The opener is passed in, so the test records what would be opened instead of launching
  // anything.
  const vault::Opener record = [&](const std::filesystem::path& path) -> error::Result<void> {
    opened.push_back(path);
    return error::ok();
  };
  write_file(folder() / "docs/a.pdf", "%PDF");
  std::filesystem::create_directories(folder() / "docs/x.md");
  ASSERT_TRUE(vault::open_vault_file(data(), "notes", "docs/a.pdf", record));
  // A directory named x.md and a missing file get the same not-found refusal, and neither reaches
  // the opener.
  EXPECT_EQ(vault::open_vault_file(data(), "notes", "docs/x.md", record).error(),
            Error::refused("file not found: docs/x.md"));
  EXPECT_EQ(vault::open_vault_file(data(), "notes", "docs/none.md", record).error(),
            Error::refused("file not found: docs/none.md"));
  // An empty path opens the vault folder itself.
  ASSERT_TRUE(vault::open_vault_file(data(), "notes", "", record));
  // Only the two accepted calls reached the opener, in call order.
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{folder() / "docs/a.pdf", folder()}));
  EXPECT_EQ(vault::open_vault_file(data(), "nope", "", record).error(),
            Error::refused("vault not found: nope"));

  const vault::Opener failing = [](const std::filesystem::path&) -> error::Result<void> {
    return Error::failed("no default application");
  };
  // An opener failure is passed on with "failed to open file: " in front of its message.
  EXPECT_EQ(vault::open_vault_file(data(), "notes", "docs/a.pdf", failing).error(),
            Error::failed("failed to open file: no default application"));
}

}  // namespace
