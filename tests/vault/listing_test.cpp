/*
 * Tests the vault listings on real git-backed vaults. It covers the flat list of paths, the
 * entries under docs/ with Markdown bodies and modification times, and the JSON answer. That
 * answer is built two ways, from finished entries and while documents are read. Files are written
 * directly, often committed, then listed, with stderr captured to check the exact lines logged for
 * documents that are left out. Several tests compare the streamed JSON with to_json_text on the
 * entries, so the two writers must agree byte for byte, even where skipped documents fell.
 */
#include "vault/listing.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support.hpp"
#include "vault/documents.hpp"
#include "vault/unicode.hpp"

namespace {

using error::Error;
using vault_test::quote;
using vault_test::sh;
using vault_test::write_file;

class Listings : public vault_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    folder_ = make_vault("notes");
  }
  const std::filesystem::path& folder() const { return folder_; }

  // Collects only the paths from the entries listing, in listing order.
  std::vector<std::string> doc_entry_paths() {
    std::vector<std::string> paths;
    const auto entries = vault::list_doc_entries_blocking(data(), "notes", groups());
    for (const auto& entry : *entries) {
      paths.push_back(entry.path);
    }
    return paths;
  }

 private:
  std::filesystem::path folder_;
};

TEST_F(Listings, KeepOnlyVisibleDocumentsCanvasesAndAttachments) {
  for (const auto* path :
       {"docs/b.md", "docs/A.md", "docs/a.md", "docs/board.canvas", "docs/board.CANVAS",
        "docs/readme.MD", "docs/.settings/app.json", ".config/x.md", "docs/.hidden.md", "README.md",
        "docs/notes.txt", "docs/tool.exe", "docs/cache.md", "docs/plans/.gitkeep", "docs/.gitkeep",
        "docs/.hidden/.gitkeep", "other/pic.PNG"}) {
    // Each file holds its own path, except the plans marker, which stays empty.
    write_file(folder() / path, std::string(path) == "docs/plans/.gitkeep" ? "" : path);
  }
  // cache.md is ignored by git, so neither listing shows it even though it is on disk.
  write_file(folder() / ".gitignore", "docs/cache.md\n");
  commit_all(folder(), "some");
  // Written after the commit so that it is untracked; it is still listed.
  write_file(folder() / "docs/untracked.md", "new");

  // The flat listing spans the whole vault (README.md, other/pic.PNG) and keeps .txt. It leaves
  // out .exe, any path with a segment starting with a dot, the .gitkeep markers and the upper-case
  // .CANVAS copy. It sorts by lower case with A.md ahead of a.md.
  EXPECT_EQ(*vault::list_documents_blocking(data(), "notes", groups()),
            (std::vector<std::string>{"docs/A.md", "docs/a.md", "docs/b.md", "docs/board.canvas",
                                      "docs/notes.txt", "docs/readme.MD", "docs/untracked.md",
                                      "other/pic.PNG", "README.md"}));
  // The entries listing covers docs/ only and, unlike the flat list, includes the .gitkeep markers
  // of visible folders, but not the one inside the hidden .hidden folder.
  EXPECT_EQ(doc_entry_paths(),
            (std::vector<std::string>{"docs/.gitkeep", "docs/A.md", "docs/a.md", "docs/b.md",
                                      "docs/board.canvas", "docs/notes.txt", "docs/plans/.gitkeep",
                                      "docs/readme.MD", "docs/untracked.md"}));
}

TEST_F(Listings, DocEntriesCarryBodiesAndTimes) {
  write_file(folder() / "docs/readme.MD", "# Read me\n");
  write_file(folder() / "docs/img/p.png", "png");
  write_file(folder() / "docs/old.md", "old");
  ASSERT_TRUE(vault::create_doc_folder(data(), "notes", "docs/plans"));
  // A modification time before the epoch.
  sh("touch -m -d '1969-07-20 20:17:40 UTC' " + quote(folder() / "docs/old.md"));
  // A time with nanoseconds, to check truncation to milliseconds.
  sh("touch -m -d '2024-03-01 12:00:00.123456789 UTC' " + quote(folder() / "docs/img/p.png"));

  const auto entries = *vault::list_doc_entries_blocking(data(), "notes", groups());
  ASSERT_EQ(entries.size(), 4u);
  // Attachments carry no body; the fraction .123456789 s becomes 123 ms on top of the whole
  // seconds, giving 1709294400123.
  EXPECT_EQ(entries[0], (vault::DocEntry{"docs/img/p.png", std::nullopt, 1709294400123}));
  // The pre-epoch time is listed as 0.
  EXPECT_EQ(entries[1], (vault::DocEntry{"docs/old.md", "old", 0}));
  EXPECT_EQ(entries[2].path, "docs/plans/.gitkeep");
  EXPECT_EQ(entries[2].body, std::nullopt);
  const auto marker_time = std::filesystem::last_write_time(folder() / "docs/plans/.gitkeep");
  // The marker's time is whatever the filesystem recorded, converted to Unix milliseconds the same
  // way.
  EXPECT_EQ(entries[2].updated_ms,
            std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::file_clock::to_sys(marker_time).time_since_epoch())
                .count());
  // Markdown bodies come back whole, trailing newline included, whatever the case of the
  // extension.
  EXPECT_EQ(entries[3].body, "# Read me\n");
  // The body serialises as null for an attachment.
  EXPECT_EQ(boost::json::serialize(vault::to_json(entries[0])),
            R"({"path":"docs/img/p.png","body":null,"updatedMs":1709294400123})");
}

// The listing's answer is written straight from the entries, and reads as their JSON form.
TEST_F(Listings, DocEntriesAnswerAsTheirJsonForm) {
  // The name and body hold quotes, a tab, a backslash, a control byte, non-ASCII letters and an
  // emoji, so every escaping path is exercised.
  write_file(folder() / "docs/quotes \"and\" tabs\t.md", "line\n\t\"quoted\" \\ \x01 Öffnen 😀");
  write_file(folder() / "docs/empty.md", "");
  write_file(folder() / "docs/img/p.png", "png");
  const auto entries = *vault::list_doc_entries_blocking(data(), "notes", groups());
  ASSERT_EQ(entries.size(), 3u);
  boost::json::array array;
  for (const auto& entry : entries) array.push_back(vault::to_json(entry));
  // The hand-written JSON must equal Boost.JSON's serialisation of the same entries, byte for
  // byte.
  EXPECT_EQ(vault::to_json_text(entries)->text, boost::json::serialize(array));
  // An empty listing answers as an empty array.
  EXPECT_EQ(vault::to_json_text({})->text, "[]");
}

// The answer written while the documents are read, by several threads and in many pieces, is the
// JSON form of the entries, with the same lines about the documents left out.
TEST_F(Listings, DocEntriesWrittenAsReadAreTheEntriesJsonForm) {
  std::string expected_errors;
  for (int i = 0; i < 900; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "docs/d%04d.md", i);
    // Indices 11, 311 and 611 get bodies that are not UTF-8, so three documents are left out, each
    // with one stderr line in path order.
    if (i % 300 == 11) {
      write_file(folder() / name, "caf\xE9");
      expected_errors +=
          std::string("skipping unreadable doc ") + name + ": stream did not contain valid UTF-8\n";
    } else {
      // The other bodies vary in leading newlines and in up to 399 padding bytes, so entries
      // straddle the writer's blocks at different offsets.
      write_file(folder() / name, std::string(i % 7, '\n') + name + " \"q\" \\ \x01 Öffnen 😀" +
                                      std::string(static_cast<std::size_t>(i % 400), 'x'));
    }
  }
  write_file(folder() / "docs/img/p.png", "png");
  testing::internal::CaptureStderr();
  const auto entries = vault::list_doc_entries_blocking(data(), "notes", groups());
  // Both listings log the same lines for the same skipped documents.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_errors);
  testing::internal::CaptureStderr();
  auto written = vault::list_doc_entries_json_blocking(data(), "notes", groups());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_errors);
  ASSERT_TRUE(entries && written);
  // The streamed answer came in more than four further pieces, so the joins between blocks are
  // exercised.
  EXPECT_GT(written->rest.size(), 4u);
  EXPECT_EQ(std::move(*written).joined(), vault::to_json_text(*entries)->text);
}

TEST_F(Listings, DocEntriesWrittenAsReadLeaveOutWhatTheEntriesLeaveOut) {
  // An empty vault streams as "[]".
  EXPECT_EQ(std::move(*vault::list_doc_entries_json_blocking(data(), "notes", groups())).joined(),
            "[]");
  write_file(folder() / "docs/good.md", "good");
  write_file(folder() / "docs/caf\xE9.md", "a name that is not UTF-8");
  testing::internal::CaptureStderr();
  auto written = vault::list_doc_entries_json_blocking(data(), "notes", groups());
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written);
  // A document whose name is not UTF-8 is dropped without leaving a stray comma or gap in the
  // array.
  EXPECT_EQ(std::move(*written).joined(),
            R"([{"path":"docs/good.md","body":"good","updatedMs":)" +
                std::to_string(
                    vault::list_doc_entries_blocking(data(), "notes", groups())->at(0).updated_ms) +
                "}]");
  // The name is logged in the form shown here, not as its raw bytes.
  EXPECT_NE(errors.find("skipping doc docs/caf\xEF\xBF\xBD.md: its file name is not UTF-8\n"),
            std::string::npos);
}

// The answer is written in blocks of 64 KiB; a document left out after it had opened a block of
// its own leaves that block empty, and the answer must still close where its last entry ends.
TEST_F(Listings, DocEntriesWrittenAsReadEndWhereverADocumentLeftOutFell) {
  // 64 KiB, that is 65536 bytes per block.
  constexpr std::size_t kBlock = 64 << 10;
  constexpr std::size_t kFrame = 64;  // what the writer keeps for keys, punctuation and the time
  const std::string latin1 = "caf\xE9";
  struct Document {
    std::string path;
    std::string text;
  };
  // Builds count small documents named a000, a001 and so on, each with 300 bytes of text, followed
  // by the given last one.
  auto many_then = [](std::size_t count, Document last) {
    std::vector<Document> documents;
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "docs/a%03zu.md", i);
      documents.push_back({name, std::string(300, 'g')});
    }
    documents.push_back(std::move(last));
    return documents;
  };
  const std::string filling_path = "docs/fills.md";
  const std::string left_out_path = "docs/latin1.md";
  // Four layouts: a lone bad note; 200 good notes followed by a bad one over 100 KiB, longer than
  // a block; and two built to fill a block exactly. In the first of those, a good entry fills the
  // block (65536 - 64 - 13 = 65459 bytes of text for the 13-byte path) before a bad note. In the
  // other, a bad note of 65458 bytes fills one after a good note.
  const struct {
    const char* name;
    std::vector<Document> documents;
  } cases[] = {
      {"one note that is not UTF-8", {{"docs/latin1.md", latin1}}},
      {"many good notes, then a large one that is not UTF-8",
       many_then(200, {"docs/z.md", std::string(100 << 10, 'x') + latin1})},
      {"a good note exactly filling a block, then one that is not UTF-8",
       {{filling_path, std::string(kBlock - kFrame - filling_path.size(), 'f')},
        {"docs/latin1.md", latin1}}},
      {"a good note, then one that is not UTF-8 exactly filling a block",
       {{"docs/good.md", "good"},
        {left_out_path, std::string(kBlock - kFrame - left_out_path.size() - 1, 'x') + "\xE9"}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [name, documents] = cases[i];
    SCOPED_TRACE(name);
    const std::string vault_name = "case-" + std::to_string(i);
    // Each case gets its own vault so that earlier cases cannot leak entries.
    const auto folder = make_vault(vault_name);
    std::vector<std::string> listed;
    std::string expected_errors;
    for (const auto& [path, text] : documents) {
      write_file(folder / path, text);
      // The expectation comes from the same UTF-8 check: valid notes are listed in order, and each
      // of the others logs one line.
      if (vault::unicode::is_valid_utf8(text)) {
        listed.push_back(path);
      } else {
        expected_errors +=
            "skipping unreadable doc " + path + ": stream did not contain valid UTF-8\n";
      }
    }
    const auto entries = vault::list_doc_entries_blocking(data(), vault_name, groups());
    testing::internal::CaptureStderr();
    auto written = vault::list_doc_entries_json_blocking(data(), vault_name, groups());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_errors);
    ASSERT_TRUE(entries && written);
    const std::string text = std::move(*written).joined();
    // The streamed answer must equal the entries' JSON and parse back to exactly the listed paths,
    // so it must close right after the last kept entry.
    EXPECT_EQ(text, vault::to_json_text(*entries)->text);
    std::vector<std::string> paths;
    const auto parsed = boost::json::parse(text);
    for (const auto& entry : parsed.as_array()) {
      paths.emplace_back(entry.at("path").as_string());
    }
    EXPECT_EQ(paths, listed);
  }
}

TEST_F(Listings, UnreadableDocumentsCostOnlyTheirEntry) {
  write_file(folder() / "docs/good.md", "good");
  write_file(folder() / "docs/latin1.md", "caf\xE9");
  write_file(home() / "outside.md", "secret");
  // A symlink inside docs that points out of the vault; its target must not be read.
  std::filesystem::create_symlink(home() / "outside.md", folder() / "docs/link.md");

  testing::internal::CaptureStderr();
  const auto entries = *vault::list_doc_entries_blocking(data(), "notes", groups());
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "docs/good.md");
  // Bad UTF-8 and the symlink each cost one entry and one stderr line, and the good document is
  // still listed.
  EXPECT_NE(
      errors.find("skipping unreadable doc docs/latin1.md: stream did not contain valid UTF-8\n"),
      std::string::npos);
  EXPECT_NE(errors.find("skipping unreadable doc docs/link.md: symlinked paths are not allowed: "
                        "docs/link.md\n"),
            std::string::npos);
  // The flat listing still names both files that the entries listing left out.
  EXPECT_EQ(*vault::list_documents_blocking(data(), "notes", groups()),
            (std::vector<std::string>{"docs/good.md", "docs/latin1.md", "docs/link.md"}));
}

TEST_F(Listings, ANameThatIsNotUtf8IsLeftOutWithOneLineSayingSo) {
  write_file(folder() / "docs/good.md", "good");
  write_file(folder() / "docs/caf\xE9.md", "latin-1 name");
  write_file(folder() / "docs/caf\xE9.png", "latin-1 name");
  const std::string shown = "docs/caf\xEF\xBF\xBD";

  testing::internal::CaptureStderr();
  const auto entries = *vault::list_doc_entries_blocking(data(), "notes", groups());
  const auto documents = *vault::list_documents_blocking(data(), "notes", groups());
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "docs/good.md");
  EXPECT_EQ(documents, std::vector<std::string>{"docs/good.md"});
  const std::string line = "skipping doc " + shown + ".md: its file name is not UTF-8\n";
  // Each of the two listings logs one line per bad name, for the .md and the .png, so four lines
  // in all; the .png is dropped from both listings too.
  EXPECT_EQ(errors, line + "skipping doc " + shown + ".png: its file name is not UTF-8\n" + line +
                        "skipping doc " + shown + ".png: its file name is not UTF-8\n");
}

TEST_F(Listings, ALargeListingKeepsItsOrderAndItsLines) {
  std::vector<std::string> expected;
  std::string expected_errors;
  for (int i = 0; i < 900; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "docs/d%04d.md", i);
    // Indices 7, 257, 507 and 757 hold a lone 0xFF byte and are left out.
    if (i % 250 == 7) {
      write_file(folder() / name, "\xFF");
      expected_errors +=
          std::string("skipping unreadable doc ") + name + ": stream did not contain valid UTF-8\n";
    } else {
      write_file(folder() / name, name);
      expected.push_back(name);
    }
  }
  testing::internal::CaptureStderr();
  const auto entries = vault::list_doc_entries_blocking(data(), "notes", groups());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_errors);
  ASSERT_TRUE(entries);
  std::vector<std::string> paths;
  for (const auto& entry : *entries) {
    // Every kept body equals its path, so a body attached to the wrong entry would fail here.
    EXPECT_EQ(entry.body, entry.path);
    paths.push_back(entry.path);
  }
  // Order survives across hundreds of entries and the skipped ones.
  EXPECT_EQ(paths, expected);
}

TEST_F(Listings, AnUnmergedPathIsListedOnce) {
  write_file(folder() / "docs/c.md", "base\n");
  commit_all(folder(), "base");
  sh("git -C " + quote(folder()) + " checkout -q -b side");
  write_file(folder() / "docs/c.md", "side\n");
  commit_all(folder(), "side");
  sh("git -C " + quote(folder()) + " checkout -q main");
  write_file(folder() / "docs/c.md", "main\n");
  commit_all(folder(), "main");
  // Both branches changed the same line, so the merge conflicts and leaves docs/c.md unmerged; the
  // "|| true" keeps the failing merge from stopping the test.
  sh("git -C " + quote(folder()) + " merge -q side >/dev/null 2>&1 || true");
  // Three index entries for the one path confirm the unmerged state.
  ASSERT_EQ(vault_test::sh_output("git -C " + quote(folder()) + " ls-files --cached docs | wc -l"),
            "3");
  // Both listings report the path only once despite its three index entries.
  EXPECT_EQ(*vault::list_documents_blocking(data(), "notes", groups()),
            std::vector<std::string>{"docs/c.md"});
  EXPECT_EQ(doc_entry_paths(), std::vector<std::string>{"docs/c.md"});
}

TEST_F(Listings, EmptyVaultsAndErrors) {
  EXPECT_TRUE(vault::list_documents_blocking(data(), "notes", groups())->empty());
  EXPECT_TRUE(vault::list_doc_entries_blocking(data(), "notes", groups())->empty());
  EXPECT_EQ(vault::list_documents_blocking(data(), "none", groups()).error(),
            Error::refused("vault not found: none"));
  // Empties .git and puts junk into HEAD so that git can no longer read the repository; the
  // listing then fails with a Git error.
  sh("rm -rf " + quote(folder() / ".git") + "/* && echo junk > " + quote(folder() / ".git/HEAD"));
  EXPECT_EQ(vault::list_doc_entries_blocking(data(), "notes", groups()).error().kind(),
            Error::Kind::Git);
}

TEST(ListingOrder, StableByLowerCaseThenWithoutRepeats) {
  std::vector<std::string> paths = {"docs/b.md", "docs/a.md", "docs/A.md", "docs/a.md",
                                    "docs/Ä.md", "docs/ä.md", "docs/z.md"};
  vault::sort_listing(paths);
  // Ordering compares lower-cased paths and keeps equal keys in input order, so a.md, A.md, a.md
  // stay as given with both equal entries kept, and Ä and ä, whose bytes lie above ASCII, come
  // after z.
  EXPECT_EQ(paths, (std::vector<std::string>{"docs/a.md", "docs/A.md", "docs/a.md", "docs/b.md",
                                             "docs/z.md", "docs/Ä.md", "docs/ä.md"}));
}

}  // namespace
