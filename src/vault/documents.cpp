#include "vault/documents.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "temp_dir/temp_dir.hpp"
#include "vault/base64.hpp"
#include "vault/files.hpp"
#include "vault/paths.hpp"
#include "vault/scratch.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

// A checked file or folder inside a vault.
struct Target {
  std::filesystem::path vault_folder;
  std::string relative;
  std::filesystem::path path() const { return vault_folder / relative; }
};

using Sanitizer = error::Result<std::string> (*)(std::string_view);

error::Result<Target> resolve(const AppDataDir& data, std::string_view vault_name,
                              std::string_view path, Sanitizer sanitize) {
  auto folder = TRY(vault_dir(data, vault_name));
  auto relative = TRY(sanitize(path));
  TRY(ensure_no_symlink(folder, relative));
  return Target{std::move(folder), std::move(relative)};
}

error::Result<std::string> decode_content(std::string_view content_base64) {
  auto decoded = base64::decode(content_base64);
  if (!decoded) {
    return error::Error::refused(fmt::format("invalid base64 content: {}", decoded.error().text()));
  }
  return std::move(decoded).value();
}

error::Result<void> replace_file(const Target& target, const std::filesystem::path& file,
                                 std::string_view content) {
  return scratch::replace_in_vault(target.vault_folder, file, content);
}

error::Result<void> write_with_parents(const Target& target, std::string_view content) {
  TRY(files::create_directories(target.path().parent_path()));
  return replace_file(target, target.path(), content);
}

error::Result<void> open_with(const Opener& open, const std::filesystem::path& file) {
  if (auto opened = open(file); !opened) {
    return error::Error::failed(fmt::format("failed to open file: {}", opened.error().display()));
  }
  return error::ok();
}

}  // namespace

error::Result<std::string> read_document_blocking(const AppDataDir& data,
                                                  std::string_view vault_name,
                                                  std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_doc_path));
  return files::read_text(target.path());
}

error::Result<void> write_document_blocking(const AppDataDir& data, std::string_view vault_name,
                                            std::string_view path, std::string_view markdown) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_doc_path));
  return write_with_parents(target, markdown);
}

error::Result<std::optional<std::string>> read_doc_source(const AppDataDir& data,
                                                          std::string_view vault_name,
                                                          std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_doc_path));
  auto content = TRY(files::read_if_exists(target.path()));
  if (content && !unicode::is_valid_utf8(*content)) {
    return files::not_utf8();
  }
  return content;
}

error::Result<std::optional<std::string>> read_doc_attachment(const AppDataDir& data,
                                                              std::string_view vault_name,
                                                              std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_attachment_path));
  const auto content = TRY(files::read_if_exists(target.path()));
  if (!content) return std::optional<std::string>();
  return std::optional<std::string>(base64::encode(*content));
}

error::Result<std::string> read_file_base64(const AppDataDir& data, std::string_view vault_name,
                                            std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_attachment_path));
  return base64::encode(TRY(files::read(target.path())));
}

error::Result<void> write_file_base64(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view path, std::string_view content_base64) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_attachment_path));
  const auto content = TRY(decode_content(content_base64));
  return write_with_parents(target, content);
}

error::Result<void> move_document(const AppDataDir& data, std::string_view vault_name,
                                  std::string_view from_path, std::string_view to_path) {
  const auto folder = TRY(vault_dir(data, vault_name));
  const auto from = TRY(sanitize_vault_file_path(from_path));
  const auto to = TRY(sanitize_vault_file_path(to_path));
  TRY(ensure_no_symlink(folder, from));
  TRY(ensure_no_symlink(folder, to));
  if (!files::is_regular_file(folder / from)) {
    return error::Error::refused(fmt::format("file not found: {}", from_path));
  }
  const auto destination_exists = [&] {
    return error::Error::refused(fmt::format("destination already exists: {}", to_path));
  };
  if (files::exists(folder / to)) return destination_exists();
  TRY(files::create_directories((folder / to).parent_path()));
  // The no-replace rename closes the gap between the test above and the rename: a destination
  // that appears meanwhile is never overwritten.
  if (auto renamed = files::rename_no_replace(folder / from, folder / to); !renamed) {
    if (renamed.error() == error::Error::io_errno(EEXIST)) return destination_exists();
    return std::move(renamed).error();
  }
  return error::ok();
}

error::Result<void> delete_doc_file(const AppDataDir& data, std::string_view vault_name,
                                    std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_vault_file_path));
  return files::remove_file_if_exists(target.path());
}

error::Result<void> create_doc_folder(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view folder_path) {
  const auto target = TRY(resolve(data, vault_name, folder_path, sanitize_folder_path));
  TRY(files::create_directories(target.path()));
  return replace_file(target, target.path() / ".gitkeep", "");
}

error::Result<void> delete_doc_folder(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view folder_path) {
  const auto target = TRY(resolve(data, vault_name, folder_path, sanitize_folder_path));
  TRY(files::remove_file_if_exists(target.path() / ".gitkeep"));
  // A folder that still holds files stays, and so does the answer: success.
  files::remove_empty_directory(target.path());
  return error::ok();
}

error::Result<void> open_vault_file(const AppDataDir& data, std::string_view vault_name,
                                    std::string_view path, const Opener& open) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_vault_file_path));
  if (!files::is_regular_file(target.path())) {
    return error::Error::refused(fmt::format("file not found: {}", path));
  }
  return open_with(open, target.path());
}

error::Result<void> open_temp_file(const std::filesystem::path& temp_base,
                                   std::string_view file_name, std::string_view content_base64,
                                   const Opener& open) {
  TRY(sanitize_temp_file_name(file_name));
  const auto content = TRY(decode_content(content_base64));
  const auto file = TRY(temp_dir::write_file(temp_base / ATTACHMENTS_FOLDER, file_name, content));
  return open_with(open, file);
}

}  // namespace vault
