/*
 * Checks vault names and vault-relative paths before any file is touched. Each sanitize function
 * first splits the path with sanitize_relative_path, then applies the check for its kind (a
 * Markdown suffix, an attachment extension, or a place under docs/), and returns the segments
 * rejoined, so doubled or trailing slashes are dropped from the result. The kind checks read the
 * path as the caller sent it, not the rejoined one. ensure_no_symlink then walks a sanitised path
 * on disk one segment at a time.
 */
#include "vault/paths.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vault/files.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

error::Error invalid_document_path(std::string_view path) {
  return error::Error::refused(fmt::format("invalid document path: {}", path));
}

// Puts "/" only between segments, so {"docs", "a.md"} gives "docs/a.md" and an empty list gives
// "".
std::string join_segments(const std::vector<std::string>& segments) {
  std::string joined;
  for (const auto& segment : segments) {
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return joined;
}

// The size test comes first so that substr is never given a position past the end of the text.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// A leading "." refuses ".", ".." and hidden names, and having no separators keeps the name a
// single folder directly under the vaults root.
error::Result<void> validate_vault_name(std::string_view name) {
  if (name.empty()) return error::Error::refused("vault name must not be empty");
  if (name.front() == '.' || name.find_first_of("/\\") != std::string_view::npos) {
    return error::Error::refused(fmt::format("invalid vault name: {}", name));
  }
  return error::ok();
}

error::Result<std::vector<std::string>> sanitize_relative_path(std::string_view path) {
  // The front() test is only reached on a non-empty path, because the empty test runs first.
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/') {
    return invalid_document_path(path);
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  // Trace of "docs//a.md/": "docs" is taken, the empty piece between the slashes is skipped, then
  // "a.md" is taken. The last find returns npos, which min turns into size 11, so end equals start
  // and nothing is added. start then becomes 12 and the loop ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (segments.empty()) return invalid_document_path(path);
  for (const auto& segment : segments) {
    // Every kept segment is non-empty, so front() is valid. This refuses ".", ".." and names such
    // as ".git" anywhere in the path.
    if (segment.front() == '.') return invalid_document_path(path);
  }
  return segments;
}

bool is_markdown_path(std::string_view path) {
  return ends_with(unicode::to_lower(path), ".md");
}

bool is_attachment_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 (".png") has no base name, and a final dot has no extension. Neither counts
  // as an attachment.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string extension = unicode::to_lower(name.substr(dot + 1));
  return std::find(ATTACHMENT_EXTENSIONS.begin(), ATTACHMENT_EXTENSIONS.end(), extension) !=
         ATTACHMENT_EXTENSIONS.end();
}

error::Result<std::string> sanitize_doc_path(std::string_view path) {
  const auto segments = TRY(sanitize_relative_path(path));
  if (!is_markdown_path(path)) {
    return error::Error::refused(fmt::format("only markdown documents are supported: {}", path));
  }
  return join_segments(segments);
}

error::Result<std::string> sanitize_folder_path(std::string_view path) {
  const auto segments = TRY(sanitize_relative_path(path));
  // Needs at least one folder below docs, so "docs" alone is refused and "docs//x" becomes
  // "docs/x".
  if (segments.size() < 2 || segments.front() != "docs") {
    return error::Error::refused(fmt::format("folder must be under docs/: {}", path));
  }
  return join_segments(segments);
}

error::Result<std::string> sanitize_attachment_path(std::string_view path) {
  const auto segments = TRY(sanitize_relative_path(path));
  if (!is_attachment_path(path)) {
    return error::Error::refused(fmt::format("unsupported attachment extension: {}", path));
  }
  return join_segments(segments);
}

error::Result<std::string> sanitize_vault_file_path(std::string_view path) {
  const auto segments = TRY(sanitize_relative_path(path));
  if (!is_markdown_path(path) && !is_attachment_path(path)) {
    return error::Error::refused(fmt::format("unsupported file extension: {}", path));
  }
  return join_segments(segments);
}

error::Result<void> sanitize_temp_file_name(std::string_view name) {
  // The explicit length 3 makes the NUL byte one of the searched characters; the literal without a
  // length would end before it.
  if (name.empty() || name.front() == '.' ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return error::Error::refused(fmt::format("invalid file name: {}", name));
  }
  if (!is_markdown_path(name) && !is_attachment_path(name)) {
    return error::Error::refused(fmt::format("unsupported file extension: {}", name));
  }
  return error::ok();
}

error::Result<void> ensure_no_symlink(const std::filesystem::path& vault_folder,
                                      std::string_view relative) {
  std::filesystem::path current = vault_folder;
  std::size_t start = 0;
  while (start < relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    current /= std::string(relative.substr(start, end - start));
    start = end + 1;
    // Not following links lets a link show up as a link here, rather than as the entry it points
    // to.
    const auto entry = files::entry_type(current, files::Follow::No);
    // An entry that cannot be examined (missing, or unreadable) ends the check: nothing below
    // it can be a link that the following operation would pass through.
    if (!entry) return error::ok();
    if (*entry == files::EntryType::Symlink) {
      return error::Error::refused(fmt::format("symlinked paths are not allowed: {}", relative));
    }
  }
  return error::ok();
}

}  // namespace vault
