#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

// The rules every vault name and vault-relative path from a page, an agent start or an MCP
// client passes before any file is touched: the vault name, then the sanitising rule for the
// kind of path, then `ensure_no_symlink`. Refusals quote the value as the caller sent it.
namespace vault {

// The extensions (lower case, without the dot) that make a path an attachment.
inline constexpr std::array<std::string_view, 70> ATTACHMENT_EXTENSIONS = {
    "png",  "jpg",  "jpeg", "gif",  "webp", "svg",  "avif", "bmp",   "ico",   "pdf", "txt",  "log",
    "json", "yaml", "yml",  "xml",  "html", "htm",  "css",  "js",    "mjs",   "cjs", "ts",   "tsx",
    "jsx",  "py",   "rb",   "go",   "rs",   "java", "kt",   "swift", "c",     "h",   "cpp",  "hpp",
    "cs",   "php",  "sh",   "sql",  "toml", "ini",  "conf", "diff",  "patch", "csv", "tsv",  "mp3",
    "wav",  "m4a",  "ogg",  "flac", "aac",  "mp4",  "webm", "mov",   "m4v",   "avi", "docx", "doc",
    "xlsx", "xls",  "pptx", "ppt",  "zip",  "gz",   "tgz",  "tar",   "7z",    "rar"};

// Non-empty, no leading ".", neither "/" nor a backslash.
error::Result<void> validate_vault_name(std::string_view name);

// The non-empty "/"-separated segments of a vault-relative path; refuses an empty text, a
// backslash, a leading "/", a path without segments and any segment beginning with ".".
error::Result<std::vector<std::string>> sanitize_relative_path(std::string_view path);

// Each returns the segments joined with "/" for a path of its kind.
error::Result<std::string> sanitize_doc_path(std::string_view path);
error::Result<std::string> sanitize_folder_path(std::string_view path);
error::Result<std::string> sanitize_attachment_path(std::string_view path);
error::Result<std::string> sanitize_vault_file_path(std::string_view path);

// A bare file name of a document or an attachment (for the temporary folder).
error::Result<void> sanitize_temp_file_name(std::string_view name);

// Whether the extension after the last "." of the last segment, lower-cased, is an attachment's.
bool is_attachment_path(std::string_view path);

// Whether the text, lower-cased, ends with ".md".
bool is_markdown_path(std::string_view path);

// Refuses a symbolic link at any existing segment of `relative` (a sanitised path) below
// `vault_folder`; the first segment that cannot be examined ends the check successfully.
error::Result<void> ensure_no_symlink(const std::filesystem::path& vault_folder,
                                      std::string_view relative);

}  // namespace vault
