/*
 * Serves reads, writes, moves and deletions of a vault's documents, attachments and folders. Each
 * public call checks the vault name, sanitises the path, confirms with ensure_no_symlink that
 * nothing on it is a link, and holds the vault folder open as a Target. Every later open, create
 * or rename then resolves from that descriptor, and a link met there gets the same refusal the
 * check gives. Writes go through scratch::replace_in_vault after any missing folders are made,
 * optionally checked against the SHA-256 of the version the writer last read. Base64 carries
 * binary content in both directions.
 */
#include "vault/documents.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>
#include <sodium.h>

#include "temp_dir/temp_dir.hpp"
#include "vault/base64.hpp"
#include "vault/beneath.hpp"
#include "vault/files.hpp"
#include "vault/paths.hpp"
#include "vault/scratch.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

// A checked file or folder inside a vault, with the vault's folder held open: every use resolves
// the path from that descriptor (files::open_beneath), so a link put on the way after the check
// fails the use instead of leading it out of the vault.
struct Target {
  std::filesystem::path vault_folder;
  files::FileDescriptor vault;
  // Sanitised, "/"-separated path below the vault folder, the form that files::open_beneath and
  // files::place_beneath take.
  std::string relative;
  std::filesystem::path path() const { return vault_folder / relative; }
};

using Sanitizer = error::Result<std::string> (*)(std::string_view);

error::Error symlinked(std::string_view relative) {
  return error::Error::refused(fmt::format("symlinked paths are not allowed: {}", relative));
}

// A use that met a link on the way: one put there after the check, refused as the check would.
template <class T>
error::Result<T> refusing_links(error::Result<T> result, std::string_view relative) {
  // Resolution with RESOLVE_NO_SYMLINKS fails with ELOOP on a link, so only that errno becomes the
  // refusal; every other error passes through unchanged.
  if (!result && result.error() == error::Error::io_errno(ELOOP)) return symlinked(relative);
  return result;
}

// The path is checked first and the folder opened after; later opens go through the descriptor, so
// a link placed after the check fails with ELOOP instead of being followed.
error::Result<Target> resolve_relative(std::filesystem::path folder, std::string relative) {
  TRY(ensure_no_symlink(folder, relative));
  auto vault = TRY(files::open_folder(folder));
  return Target{std::move(folder), std::move(vault), std::move(relative)};
}

error::Result<Target> resolve(const AppDataDir& data, std::string_view vault_name,
                              std::string_view path, Sanitizer sanitize) {
  auto folder = TRY(vault_dir(data, vault_name));
  // The sanitiser picks the rules for the kind of path: a document, an attachment, any vault file
  // or a folder.
  return resolve_relative(std::move(folder), TRY(sanitize(path)));
}

error::Result<files::Place> place_of(const Target& target, const std::string& relative,
                                     files::Parents parents) {
  return refusing_links(files::place_beneath(target.vault, relative, parents), target.relative);
}

// With Missing::Nothing an absent file comes back as an OpenedFile with an invalid descriptor,
// which the callers test; with Missing::Fails it is an error.
error::Result<files::OpenedFile> open_file(const Target& target, files::Missing missing) {
  return refusing_links(
      files::open_regular_beneath(target.vault, target.relative, missing, target.path().native()),
      target.relative);
}

error::Result<std::string> decode_content(std::string_view content_base64) {
  auto decoded = base64::decode(content_base64);
  // Refused with the decoder's own message inside, so the caller sees, for example, the offset of
  // a bad symbol.
  if (!decoded) {
    return error::Error::refused(fmt::format("invalid base64 content: {}", decoded.error().text()));
  }
  return std::move(decoded).value();
}

error::Result<void> write_with_parents(const Target& target, const std::string& relative,
                                       std::string_view content, const files::Check& check = {},
                                       files::Overwrite overwrite = files::Overwrite::Allowed) {
  // Missing parent folders are made before the write, so writing "notes/new/a.md" into a vault
  // without "notes/new" succeeds.
  const auto place = TRY(place_of(target, relative, files::Parents::Create));
  return refusing_links(scratch::replace_in_vault(target.vault_folder, target.vault, place, content,
                                                  check, overwrite),
                        target.relative);
}

// An attachment is read whole into memory and sent as Base64 inside one JSON answer, which the
// page then decodes and shows: above this size that costs more memory than showing it is worth.
error::Result<std::string> encoded_attachment(const files::OpenedFile& file,
                                              std::string_view path) {
  const auto size = static_cast<std::uint64_t>(file.info.st_size);
  // The size comes from the file's metadata, so an oversized attachment is refused before any byte
  // is read.
  if (size > MAX_ATTACHMENT_BYTES) {
    return error::Error::refused(
        fmt::format("attachment too large to show: {} is {} bytes, the limit is {} bytes", path,
                    size, MAX_ATTACHMENT_BYTES));
  }
  // Base64 makes the text about four thirds of the file's size: 3 MB of bytes become 4 MB of
  // symbols.
  return base64::encode(TRY(files::read_all(file)));
}

error::Result<void> open_with(const Opener& open, const std::filesystem::path& file) {
  // The opener's error is wrapped as Error::failed, not Refused, with its display text.
  if (auto opened = open(file); !opened) {
    return error::Error::failed(fmt::format("failed to open file: {}", opened.error().display()));
  }
  return error::ok();
}

error::Error changed_on_disk(std::string_view path) {
  return error::Error::refused(fmt::format("document changed on disk: {}", path));
}

// Hashes with libsodium and returns 64 lowercase hex digits, the same form is_sha256_hex requires
// of expectedSha256, so the two compare as plain strings.
std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  // One byte more than the digits, for the NUL that sodium_bin2hex writes; the returned string
  // leaves it out.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

// Whether the document at the place is what the writer last read: no file at all, or a regular
// file of the expected bytes.
error::Result<void> check_expected(const files::Place& place, const ExpectedDocument& expected,
                                   std::string_view path) {
  // No expected hash means the writer expects no document, so any entry at the place counts as a
  // change, even a folder or a link, because stat_at does not follow links.
  if (!expected.sha256) {
    if (TRY(files::stat_at(place))) return changed_on_disk(path);
    return error::ok();
  }
  const auto file =
      TRY(files::open_regular_beneath(place.folder, place.name, files::Missing::Nothing, path));
  // A missing file, or one whose bytes hash differently, fails the write; the file is read whole
  // to hash it.
  if (!file.fd.valid() || sha256_hex(TRY(files::read_all(file))) != *expected.sha256) {
    return changed_on_disk(path);
  }
  return error::ok();
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == crypto_hash_sha256_BYTES * 2 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// No hash gives an ExpectedDocument without sha256: the document must not exist yet. Uppercase hex
// is refused because the later comparison is byte for byte.
error::Result<ExpectedDocument> expected_document(std::optional<std::string_view> sha256) {
  if (!sha256) return ExpectedDocument{};
  if (!is_sha256_hex(*sha256)) {
    return error::Error::refused(fmt::format(
        "invalid expectedSha256: {} (64 lowercase hexadecimal digits or null)", *sha256));
  }
  return ExpectedDocument{std::string(*sha256)};
}

error::Result<std::string> read_document_blocking(const AppDataDir& data,
                                                  std::string_view vault_name,
                                                  std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_doc_path));
  // Missing::Fails makes a missing document an error here, unlike read_doc_source, which answers
  // nothing.
  auto content = TRY(files::read_all(TRY(open_file(target, files::Missing::Fails))));
  // Documents must be UTF-8 text; the whole content is checked after it is read.
  if (!unicode::is_valid_utf8(content)) return files::not_utf8();
  return content;
}

error::Result<void> write_document_blocking(const AppDataDir& data, std::string_view vault_name,
                                            std::string_view path, std::string_view markdown,
                                            const std::optional<ExpectedDocument>& expected) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_doc_path));
  // Without an expectation the write replaces whatever document is there, unchecked.
  if (!expected) return write_with_parents(target, target.relative, markdown);
  // The check receives a Place, so the file it inspects is reached through a folder descriptor
  // rather than a path.
  const files::Check check = [&](const files::Place& place) {
    return check_expected(place, *expected, path);
  };
  // Where no file may be, the rename itself never replaces one that appears after the check.
  const auto overwrite = expected->sha256 ? files::Overwrite::Allowed : files::Overwrite::Never;
  return write_with_parents(target, target.relative, markdown, check, overwrite);
}

error::Result<std::optional<std::string>> read_doc_source(const AppDataDir& data,
                                                          std::string_view vault_name,
                                                          std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_doc_path));
  const auto file = TRY(open_file(target, files::Missing::Nothing));
  if (!file.fd.valid()) return std::optional<std::string>();
  auto content = TRY(files::read_all(file));
  if (!unicode::is_valid_utf8(content)) return files::not_utf8();
  return std::optional<std::string>(std::move(content));
}

error::Result<std::optional<std::string>> read_doc_attachment(const AppDataDir& data,
                                                              std::string_view vault_name,
                                                              std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_attachment_path));
  const auto file = TRY(open_file(target, files::Missing::Nothing));
  if (!file.fd.valid()) return std::optional<std::string>();
  return std::optional<std::string>(TRY(encoded_attachment(file, path)));
}

error::Result<std::string> read_file_base64(const AppDataDir& data, std::string_view vault_name,
                                            std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_attachment_path));
  // Unlike read_doc_attachment, a missing file is an error here.
  return encoded_attachment(TRY(open_file(target, files::Missing::Fails)), path);
}

error::Result<void> write_file_base64(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view path, std::string_view content_base64) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_attachment_path));
  // Decoding comes before any file is touched, so invalid Base64 writes nothing.
  const auto content = TRY(decode_content(content_base64));
  return write_with_parents(target, target.relative, content);
}

namespace {

// Renames `from` onto `to`, never replacing an entry that is there (Error::Io EEXIST then), and
// syncs both folders.
error::Result<void> rename_no_replace(const files::Place& from, const files::Place& to) {
  // With RENAME_NOREPLACE the kernel fails with EEXIST instead of overwriting the destination.
  int moved = ::renameat2(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str(),
                          RENAME_NOREPLACE);
  // EINVAL or ENOSYS means the file system or kernel does not support the flag, so the plain
  // rename is used.
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace flag: the caller has tested the destination just before.
    moved = ::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str());
  }
  if (moved != 0) return error::Error::io_errno(errno);
  // Both folders are synced, so the new name and the removal of the old one both reach the disk.
  TRY(files::sync_folder(to.folder));
  return files::sync_folder(from.folder);
}

// Whether anything is at `relative` in the vault; an entry that cannot be examined counts as
// absent.
bool is_taken(const Target& target, const std::string& relative) {
  // Parents::Existing, because a test must not make folders: a missing parent means nothing is
  // there.
  const auto place = files::place_beneath(target.vault, relative, files::Parents::Existing);
  if (!place) return false;
  const auto info = files::stat_at(*place);
  return info && info->has_value();
}

}  // namespace

error::Result<void> move_document(const AppDataDir& data, std::string_view vault_name,
                                  std::string_view from_path, std::string_view to_path) {
  auto folder = TRY(vault_dir(data, vault_name));
  const auto from_relative = TRY(sanitize_vault_file_path(from_path));
  const auto to_relative = TRY(sanitize_vault_file_path(to_path));
  // Only the source becomes a Target; the destination uses the same vault descriptor and is
  // checked for links on its own.
  const auto from = TRY(resolve_relative(std::move(folder), from_relative));
  TRY(ensure_no_symlink(from.vault_folder, to_relative));
  const auto not_found = [&] {
    return error::Error::refused(fmt::format("file not found: {}", from_path));
  };
  auto source = files::place_beneath(from.vault, from_relative, files::Parents::Existing);
  if (!source) {
    // A link on the source's way is refused as such; any other failure to reach its folder reads
    // as a missing file.
    if (source.error() == error::Error::io_errno(ELOOP)) return symlinked(from_relative);
    return not_found();
  }
  const auto source_info = TRY(files::stat_at(*source));
  // Only regular files move: a folder, link or device at the source answers "file not found".
  if (!source_info || !S_ISREG(source_info->st_mode)) return not_found();
  const auto destination_exists = [&] {
    return error::Error::refused(fmt::format("destination already exists: {}", to_path));
  };
  // Tested before Parents::Create below, so an existing destination is refused without making any
  // folder.
  if (is_taken(from, to_relative)) return destination_exists();
  const auto destination = TRY(refusing_links(
      files::place_beneath(from.vault, to_relative, files::Parents::Create), to_relative));
  // The no-replace rename closes the gap between the test above and the rename: a destination
  // that appears meanwhile is never overwritten.
  if (auto renamed = rename_no_replace(*source, destination); !renamed) {
    if (renamed.error() == error::Error::io_errno(EEXIST)) return destination_exists();
    return std::move(renamed).error();
  }
  return error::ok();
}

error::Result<void> delete_doc_file(const AppDataDir& data, std::string_view vault_name,
                                    std::string_view path) {
  const auto target = TRY(resolve(data, vault_name, path, sanitize_vault_file_path));
  auto place = place_of(target, target.relative, files::Parents::Existing);
  // Deleting a file whose folder does not exist succeeds: the file is already absent.
  if (!place && place.error() == error::Error::io_errno(ENOENT)) return error::ok();
  if (!place) return std::move(place).error();
  // Flag 0 removes only a non-folder entry; a folder at the path fails with an error (EISDIR on
  // Linux).
  if (::unlinkat(place->folder.get(), place->name.c_str(), 0) != 0) {
    // Another remover got there first; the file is gone either way.
    if (errno == ENOENT) return error::ok();
    return error::Error::io_errno(errno);
  }
  // Syncs the folder so that the removal survives a power cut.
  return files::sync_folder(place->folder);
}

error::Result<void> create_doc_folder(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view folder_path) {
  const auto target = TRY(resolve(data, vault_name, folder_path, sanitize_folder_path));
  // Git tracks no empty folder, so a folder is made by writing an empty ".gitkeep" in it, together
  // with its parents.
  return write_with_parents(target, target.relative + "/.gitkeep", "");
}

error::Result<void> delete_doc_folder(const AppDataDir& data, std::string_view vault_name,
                                      std::string_view folder_path) {
  const auto target = TRY(resolve(data, vault_name, folder_path, sanitize_folder_path));
  auto marker = place_of(target, target.relative + "/.gitkeep", files::Parents::Existing);
  // No folder: nothing to remove, and success.
  if (!marker && marker.error() == error::Error::io_errno(ENOENT)) return error::ok();
  if (!marker) return std::move(marker).error();
  // ENOENT means the marker was already gone; removing the folder is still attempted.
  if (::unlinkat(marker->folder.get(), marker->name.c_str(), 0) != 0 && errno != ENOENT) {
    return error::Error::io_errno(errno);
  }
  // A folder that still holds files stays, and so does the answer: success.
  if (const auto folder = place_of(target, target.relative, files::Parents::Existing)) {
    (void)::unlinkat(folder->folder.get(), folder->name.c_str(), AT_REMOVEDIR);
  }
  return error::ok();
}

error::Result<void> open_vault_file(const AppDataDir& data, std::string_view vault_name,
                                    std::string_view path, const Opener& open) {
  // No path: the vault's own folder, shown in the file manager, where the user resolves what the
  // app cannot (a sync conflict).
  if (path.empty()) return open_with(open, TRY(vault_dir(data, vault_name)));
  const auto target = TRY(resolve(data, vault_name, path, sanitize_vault_file_path));
  auto file = open_file(target, files::Missing::Fails);
  if (!file) {
    // A refusal, such as a link on the path, keeps its message; any other failure, an absent file
    // included, becomes "file not found".
    if (file.error().kind() == error::Error::Kind::Refused) return std::move(file).error();
    return error::Error::refused(fmt::format("file not found: {}", path));
  }
  // The file was opened only to confirm that it can be opened below the vault; the opener is given
  // its full path.
  return open_with(open, target.path());
}

error::Result<void> open_temp_file(const std::filesystem::path& temp_base,
                                   std::string_view file_name, std::string_view content_base64,
                                   const Opener& open) {
  // The name is checked and the content decoded before anything is written.
  TRY(sanitize_temp_file_name(file_name));
  const auto content = TRY(decode_content(content_base64));
  // The file goes into the ATTACHMENTS_FOLDER folder of the user's area under temp_base, not into
  // the vault.
  const auto file = TRY(temp_dir::write_file(temp_dir::user_folder(temp_base, ATTACHMENTS_FOLDER),
                                             file_name, content));
  return open_with(open, file);
}

}  // namespace vault
