#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "vault/root.hpp"

// Single files and folders inside a vault. Every operation resolves the vault, applies the path
// rule of its kind and `ensure_no_symlink`, and only then touches the disk. Files are read and
// written whole; nothing is staged or committed.
namespace vault {

// The document's UTF-8 text; every failure (a missing file, bytes that are not UTF-8) is
// Error::Io. Serves `read_document` and the MCP tool that reads a document.
error::Result<std::string> read_document_blocking(const AppDataDir& data,
                                                  std::string_view vault_name,
                                                  std::string_view path);

// What a conditional write expects at the document's path just before it puts its text there.
struct ExpectedDocument {
  // The SHA-256, 64 lowercase hex digits, of the bytes the file must hold; nothing when no file
  // may be at the path.
  std::optional<std::string> sha256;
};

// The expectation of `expectedSha256` (nothing for null); a text that is not 64 lowercase hex
// digits is refused naming it.
error::Result<ExpectedDocument> expected_document(std::optional<std::string_view> sha256);

// Writes the document whole, creating its missing parent folders. With `expected`, only when the
// file at the path is as expected just before the rename: otherwise nothing is written and the
// answer is Error::Refused "document changed on disk: {path}". Serves `write_document` and the
// MCP tool that writes a document (which never sends an expectation).
error::Result<void> write_document_blocking(
    const AppDataDir& data, std::string_view vault_name, std::string_view path,
    std::string_view markdown, const std::optional<ExpectedDocument>& expected = std::nullopt);

// The document's text, or nothing when the file does not exist.
error::Result<std::optional<std::string>> read_doc_source(const AppDataDir& data,
                                                          std::string_view vault_name,
                                                          std::string_view path);

// The largest attachment the reads answer: read whole, sent as Base64 and decoded by the page to
// be shown, a larger one costs gigabytes in both programs.
inline constexpr std::uint64_t MAX_ATTACHMENT_BYTES = std::uint64_t{64} << 20;

// The attachment in padded Base64, or nothing when the file does not exist. One larger than
// MAX_ATTACHMENT_BYTES is refused: "attachment too large to show: {path} is {size} bytes, the
// limit is {limit} bytes".
error::Result<std::optional<std::string>> read_doc_attachment(const AppDataDir& data,
                                                              std::string_view vault_name,
                                                              std::string_view path);

// The attachment in padded Base64; a missing file is Error::Io.
error::Result<std::string> read_file_base64(const AppDataDir& data, std::string_view vault_name,
                                            std::string_view path);

// Decodes the strict Base64 content (after the path rules) and writes it as the attachment.
error::Result<void> write_file_base64(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view path, std::string_view content_base64);

// Moves a document or an attachment; never replaces an existing destination.
error::Result<void> move_document(const AppDataDir& data, std::string_view vault_name,
                                  std::string_view from_path, std::string_view to_path);

// Removes a document or an attachment; a missing file is success.
error::Result<void> delete_doc_file(const AppDataDir& data, std::string_view vault_name,
                                    std::string_view path);

// Creates a folder under docs/ with an empty `.gitkeep` marker.
error::Result<void> create_doc_folder(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view folder_path);

// Removes the folder's `.gitkeep`, then the folder itself when it is empty.
error::Result<void> delete_doc_folder(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view folder_path);

// Opens a path with the user's default application, without waiting for it.
using Opener = std::function<error::Result<void>(const std::filesystem::path&)>;

// Hands a vault file to the default application; an empty path hands it the vault's folder.
error::Result<void> open_vault_file(const AppDataDir& data, std::string_view vault_name,
                                    std::string_view path, const Opener& open);

// The per-user temporary folder of the files written to be opened with the default application.
inline constexpr std::string_view ATTACHMENTS_FOLDER = "quevra-attachments";

// Writes the decoded content to the temporary attachments folder under `temp_base` (see
// `temp_dir::write_file` for the rules of that folder) and hands it to the default application.
error::Result<void> open_temp_file(const std::filesystem::path& temp_base,
                                   std::string_view file_name, std::string_view content_base64,
                                   const Opener& open);

}  // namespace vault
