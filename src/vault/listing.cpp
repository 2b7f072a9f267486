#include "vault/listing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "vault/files.hpp"
#include "vault/git_calls.hpp"
#include "vault/in_order.hpp"
#include "vault/paths.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

std::vector<std::string> split_at_nul(std::string_view output) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= output.size()) {
    const std::size_t end = std::min(output.find('\0', start), output.size());
    entries.emplace_back(output.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// No segment empty or hidden.
bool has_plain_segments(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end == start || path[start] == '.') return false;
    start = end + 1;
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_listed_kind(std::string_view path) {
  return is_markdown_path(path) || ends_with(path, ".canvas") || is_attachment_path(path);
}

bool is_listed_document(std::string_view path) {
  return !path.empty() && has_plain_segments(path) && is_listed_kind(path);
}

bool is_listed_doc_entry(std::string_view path) {
  constexpr std::string_view prefix = "docs/";
  if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix) return false;
  const std::size_t slash = path.rfind('/');
  if (path.substr(slash + 1) == ".gitkeep") return has_plain_segments(path.substr(0, slash));
  return is_listed_document(path);
}

// git's output arrives decoded as UTF-8, each byte that is no part of UTF-8 replaced by U+FFFD:
// the file of a name that is not UTF-8 (Latin-1, say) comes out under a name no file has, which
// no JSON text could carry as it is anyway. Such a name is left out with a line that says why,
// instead of being listed as a document no one can open.
bool is_name_not_utf8(const std::filesystem::path& folder, std::string_view path) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  return path.find(kReplacement) != std::string_view::npos &&
         !files::entry_type(folder / std::string(path), files::Follow::No);
}

error::Result<std::vector<std::string>> git_listing(
    const std::filesystem::path& folder, std::vector<std::string> arguments,
    bool (*keep)(std::string_view), const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto output = TRY(run_git(folder, arguments, live_groups));
  std::vector<std::string> paths;
  for (auto& entry : split_at_nul(output)) {
    if (!keep(entry)) continue;
    if (is_name_not_utf8(folder, entry)) {
      std::fprintf(stderr, "%s\n",
                   fmt::format("skipping doc {}: its file name is not UTF-8", entry).c_str());
      continue;
    }
    paths.push_back(std::move(entry));
  }
  sort_listing(paths);
  return paths;
}

// Reads the documents of one listing by their paths relative to the vault's folder held open,
// resolved by the kernel without following any link and without leaving the folder
// (files::open_beneath): a link on the way, put there before the listing or while it runs, is
// refused as `ensure_no_symlink` refuses it.
class DocumentReader {
 public:
  explicit DocumentReader(const std::filesystem::path& vault_folder)
      : opened_(files::open_folder(vault_folder)) {}

  // The document's text into `text`, and its time; the text's encoding is not examined.
  error::Result<std::int64_t> read_bytes(const std::string& relative, std::string& text) {
    if (!opened_) return opened_.error();
    auto modified = files::read_beneath_into(*opened_, relative, text);
    if (!modified && modified.error() == error::Error::io_errno(ELOOP)) return symlinked(relative);
    return modified;
  }

  error::Result<files::TextFile> read(const std::string& relative) {
    files::TextFile file;
    file.modified_ms = TRY(read_bytes(relative, file.text));
    if (!unicode::is_valid_utf8(file.text)) return files::not_utf8();
    return file;
  }

  // The entry's time (0 when it cannot be read), by the same rule.
  std::int64_t modified_ms(const std::string& relative) const {
    return opened_ ? files::modified_ms_beneath(*opened_, relative) : 0;
  }

 private:
  static error::Error symlinked(std::string_view relative) {
    return error::Error::refused(fmt::format("symlinked paths are not allowed: {}", relative));
  }

  error::Result<files::FileDescriptor> opened_;
};

// One path of the listing: its entry, or why it is left out.
using EntryOutcome = error::Result<DocEntry>;

EntryOutcome read_entry(DocumentReader& reader, const std::string& path) {
  if (!is_markdown_path(path)) return DocEntry{path, std::nullopt, reader.modified_ms(path)};
  auto file = TRY(reader.read(path));
  return DocEntry{path, std::move(file.text), file.modified_ms};
}

const std::vector<std::string> kListArguments = {"ls-files", "-z", "--cached", "--others",
                                                 "--exclude-standard"};

// Large listings are read by a few threads at once: the time goes into the file system.
constexpr std::size_t kPathsPerThread = 256;
constexpr std::size_t kReadThreads = 4;

error::Result<std::vector<std::string>> doc_entry_paths(
    const std::filesystem::path& folder, const std::shared_ptr<process::LiveGroups>& live_groups) {
  auto arguments = kListArguments;
  arguments.insert(arguments.end(), {"--", "docs"});
  return git_listing(folder, std::move(arguments), is_listed_doc_entry, live_groups);
}

std::string skipped_line(std::string_view path, const error::Error& why) {
  return fmt::format("skipping unreadable doc {}: {}", path, why.text());
}

// {"path":…,"body":…,"updatedMs":…}
error::Result<void> write_entry(shell::JsonWriter& writer, const DocEntry& entry) {
  writer.raw(R"({"path":)");
  TRY(writer.string(entry.path));
  writer.raw(R"(,"body":)");
  if (entry.body) {
    TRY(writer.string(*entry.body));
  } else {
    writer.null();
  }
  writer.raw(R"(,"updatedMs":)");
  writer.integer(entry.updated_ms);
  writer.raw("}");
  return error::ok();
}

// One slice of a listing, written as JSON text by the thread that read it: every entry followed
// by a comma, in chunks that are filled once and never regrown, so that no page of the answer is
// touched twice. Each document's text is read into one buffer that the next one reuses, and its
// encoding is examined as it is written: a document that is not UTF-8 is taken back out of the
// chunk and left out.
class SliceWriter {
 public:
  explicit SliceWriter(const std::filesystem::path& folder) : reader_(folder) {}

  std::vector<std::string> chunks;
  std::vector<std::string> skipped;  // a line for each document left out
  error::Result<void> done = error::ok();

  void add(const std::string& path) {
    if (!is_markdown_path(path)) {
      if (done) done = write(path, nullptr, reader_.modified_ms(path));
      return;
    }
    const auto modified = reader_.read_bytes(path, text_);
    if (!modified) {
      skipped.push_back(skipped_line(path, modified.error()));
      return;
    }
    if (done) done = write(path, &text_, *modified);
  }

 private:
  // Most entries are of a few kilobytes; one chunk holds many of them.
  static constexpr std::size_t kChunkBytes = 64 << 10;
  static constexpr std::size_t kEntryFrame = 64;  // keys, punctuation and the time

  // The entry and its comma. A path that cannot be written fails the listing; a body that cannot
  // leaves the entry out.
  error::Result<void> write(const std::string& path, const std::string* body,
                            std::int64_t modified) {
    std::string& chunk = room_for(path.size() + (body ? body->size() : 0));
    const std::size_t start = chunk.size();
    shell::JsonWriter writer(chunk);
    writer.raw(R"({"path":)");
    TRY(writer.string(path));
    writer.raw(R"(,"body":)");
    if (!body) {
      writer.null();
    } else if (!writer.string(*body)) {
      chunk.resize(start);
      skipped.push_back(skipped_line(path, files::not_utf8()));
      return error::ok();
    }
    writer.raw(R"(,"updatedMs":)");
    writer.integer(modified);
    writer.raw("},");
    return error::ok();
  }

  std::string& room_for(std::size_t text_bytes) {
    const std::size_t bytes = text_bytes + kEntryFrame;
    if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < bytes) {
      chunks.emplace_back().reserve(std::max(kChunkBytes, bytes));
    }
    return chunks.back();
  }

  DocumentReader reader_;
  std::string text_;
};

}  // namespace

boost::json::value to_json(const DocEntry& entry) {
  boost::json::object object;
  object["path"] = entry.path;
  object["body"] = entry.body ? boost::json::value(*entry.body) : boost::json::value(nullptr);
  object["updatedMs"] = entry.updated_ms;
  return object;
}

error::Result<shell::JsonText> to_json_text(const std::vector<DocEntry>& entries) {
  std::size_t size = 2;
  for (const auto& entry : entries) {
    size += entry.path.size() + (entry.body ? entry.body->size() : 0) + 64;
  }
  shell::JsonText json;
  json.text.reserve(size);  // escapes in the texts may still grow it, once
  shell::JsonWriter writer(json.text);
  writer.raw("[");
  for (bool first = true; const auto& entry : entries) {
    if (!first) writer.raw(",");
    first = false;
    TRY(write_entry(writer, entry));
  }
  writer.raw("]");
  return json;
}

void sort_listing(std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(paths.size());
  for (auto& path : paths) {
    auto key = unicode::to_lower(path);
    keyed.emplace_back(std::move(key), std::move(path));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  paths.clear();
  for (auto& [key, path] : keyed) {
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
  }
}

error::Result<std::vector<std::string>> list_documents_blocking(
    const AppDataDir& data, std::string_view vault_name,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto folder = TRY(vault_dir(data, vault_name));
  return git_listing(folder, kListArguments, is_listed_document, live_groups);
}

error::Result<std::vector<DocEntry>> list_doc_entries_blocking(
    const AppDataDir& data, std::string_view vault_name,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto folder = TRY(vault_dir(data, vault_name));
  const auto paths = TRY(doc_entry_paths(folder, live_groups));
  std::vector<DocEntry> entries;
  entries.reserve(paths.size());
  auto outcomes = map_in_order(paths, kPathsPerThread, kReadThreads, [&folder] {
    return [reader = DocumentReader(folder)](const std::string& path) mutable {
      return read_entry(reader, path);
    };
  });
  for (std::size_t i = 0; auto& outcome : outcomes) {
    const auto& path = paths[i++];
    if (!outcome) {
      std::fprintf(stderr, "%s\n", skipped_line(path, outcome.error()).c_str());
      continue;
    }
    entries.push_back(std::move(outcome).value());
  }
  return entries;
}

error::Result<shell::JsonText> list_doc_entries_json_blocking(
    const AppDataDir& data, std::string_view vault_name,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto folder = TRY(vault_dir(data, vault_name));
  const auto paths = TRY(doc_entry_paths(folder, live_groups));
  auto slices = map_slices_in_order(paths, kPathsPerThread, kReadThreads,
                                    [&folder](std::span<const std::string> slice) {
                                      SliceWriter writer(folder);
                                      for (const auto& path : slice) writer.add(path);
                                      return writer;
                                    });
  shell::JsonText json{"["};
  error::Result<void> done = error::ok();
  for (auto& slice : slices) {
    for (const auto& line : slice.skipped) std::fprintf(stderr, "%s\n", line.c_str());
    if (done && !slice.done) done = std::move(slice.done);
    // A chunk opened for a document that was then left out stays empty, and may be the last.
    for (auto& chunk : slice.chunks) {
      if (!chunk.empty()) json.rest.push_back(std::move(chunk));
    }
  }
  TRY(std::move(done));
  if (!json.rest.empty()) json.rest.back().pop_back();  // the comma after the last entry
  json.rest.emplace_back("]");
  return json;
}

}  // namespace vault
