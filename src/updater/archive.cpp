/*
 * Unpacks an in-memory gzip tar, one member at a time. unpack_tar_gz reads each header and hands
 * it to unpack_entry, which splits the name with member_parts, creates the parent folders through
 * make_parents, and then makes a folder, writes a regular file through write_file, or creates a
 * link that link_stays_inside has approved. One byte budget, started at max_bytes, is passed by
 * reference through every entry and charged with each file's header size before its content is
 * read; write_file then holds the content to that size. The first refusal or read error stops the
 * unpacking, and what was already written stays in the destination.
 */
#include "updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "process/unique_fd.hpp"

namespace updater {

namespace fs = std::filesystem;

namespace {

// Frees the reader on every return path of unpack_tar_gz.
struct ArchiveCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

error::Error refused(std::string_view member, std::string_view why) {
  return error::Error::failed(
      fmt::format("the update archive is refused: member \"{}\" {}", member, why));
}

error::Error archive_failure(struct archive* a) {
  const char* text = archive_error_string(a);
  return error::Error::failed(
      fmt::format("the update archive cannot be read: {}", text ? text : "unknown error"));
}

// The member's path as parts below the tree's root, "." parts dropped; none for a path that is
// absolute or climbs with "..".
std::optional<std::vector<std::string>> member_parts(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : fs::path(name)) {
    const std::string text = part.string();
    // Iterating a path with a trailing slash yields an empty last part, skipped here: "a//./b/"
    // gives {"a", "b"}, while "a/../b" gives none.
    if (text.empty() || text == ".") continue;
    if (text == "..") return std::nullopt;
    parts.push_back(text);
  }
  return parts;
}

// Whether a link in the folder `parent` (parts below the root) to `target` stays in the tree.
bool link_stays_inside(std::vector<std::string> parent, std::string_view target) {
  // Targets are resolved from the link's folder, and every prefix must stay inside: from {"lib"},
  // "../bin/x" gives {"bin", "x"} and is kept, while "../../x" empties the folder at the first
  // ".." and is refused at the second.
  if (target.empty() || target.starts_with('/')) return false;
  for (const auto& part : fs::path(target)) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (text != "..") {
      parent.push_back(text);
    } else if (parent.empty()) {
      return false;
    } else {
      parent.pop_back();
    }
  }
  return true;
}

// Creates the folders above a member, refusing to pass through a link the archive made.
error::Result<fs::path> make_parents(const fs::path& root, const std::vector<std::string>& parts,
                                     std::string_view member) {
  // Walks every part but the last and returns the member's parent folder; a one-part member gets
  // the root itself.
  fs::path at = root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    struct stat st {};
    // lstat does not follow a link, so a link made by an earlier member is seen as a link here.
    if (::lstat(at.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return refused(member, "lies behind a link");
      if (!S_ISDIR(st.st_mode)) return refused(member, "lies below a file");
      continue;
    }
    // Missing folders are made 0755, subject to the umask.
    if (::mkdir(at.c_str(), 0755) != 0) return error::Error::io_errno(errno);
  }
  return at;
}

error::Result<void> write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    // An interrupted write is retried with the same bytes.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return error::Error::io_errno(errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return error::ok();
}

// Writes a regular file's content and makes it durable before anything swaps it in.
error::Result<void> write_file(struct archive* a, const fs::path& path, mode_t mode,
                               std::string_view member, std::uint64_t& budget) {
  // O_EXCL makes a second member with the same path fail with EEXIST, and O_NOFOLLOW refuses a
  // link already standing at the path.
  process::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) {
    if (errno == EEXIST) return refused(member, "appears twice");
    return error::Error::io_errno(errno);
  }
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(a, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return archive_failure(a);
    // The budget here is the member's header size: a header of 100 bytes with blocks of 64 and 64
    // is refused at the second block, which exceeds the 36 bytes left.
    if (size > budget) return refused(member, "holds more than its header says");
    budget -= size;
    // Blocks are written at their own offsets, so the gaps of a sparse member stay unwritten.
    if (::lseek(fd.get(), offset, SEEK_SET) < 0) return error::Error::io_errno(errno);
    TRY(write_all(fd.get(), block, size));
  }
  // The content reaches the disk before this returns.
  if (::fsync(fd.get()) != 0) return error::Error::io_errno(errno);
  return error::ok();
}

error::Result<void> unpack_entry(struct archive* a, struct archive_entry* entry,
                                 const fs::path& root, std::uint64_t& budget) {
  const char* raw_name = archive_entry_pathname(entry);
  // A member without a name becomes "", which has no parts and so is skipped like the root.
  const std::string member = raw_name ? raw_name : "";
  const auto parts = member_parts(member);
  if (!parts) return refused(member, "leaves the installation (absolute or \"..\")");
  if (parts->empty()) return error::ok();  // the tree's root itself
  // Hard links are refused before any folder is created for them.
  if (archive_entry_hardlink(entry)) return refused(member, "is a hard link");
  const fs::path parent = TRY(make_parents(root, *parts, member));
  const fs::path path = parent / parts->back();
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      // EEXIST is accepted for a folder already made as the parent of an earlier member.
      if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return error::Error::io_errno(errno);
      return error::ok();
    case AE_IFREG: {
      // Refused by the size its header gives, before anything of it is written.
      const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
      // The budget is shared by all members: with 1000 bytes allowed, members of 600 and then 500
      // bytes refuse the second, with 400 left.
      if (size < 0 || static_cast<std::uint64_t>(size) > budget) {
        return refused(member, fmt::format("is {} bytes, more than the {} bytes left of the "
                                           "archive's size limit",
                                           size, budget));
      }
      budget -= static_cast<std::uint64_t>(size);
      std::uint64_t member_budget = static_cast<std::uint64_t>(size);
      // Group and other write bits and the special bits are dropped, and the owner may always read
      // and write: 0777 becomes 0755, and 0444 becomes 0644.
      const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
      return write_file(a, path, mode, member, member_budget);
    }
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      // The link's folder is its parts without the last, since a relative target is resolved from
      // there.
      std::vector<std::string> folder(parts->begin(), parts->end() - 1);
      if (!target || !link_stays_inside(folder, target)) {
        return refused(member,
                       fmt::format("links outside the installation ({})", target ? target : ""));
      }
      // An existing entry at the path makes symlink fail with EEXIST.
      if (::symlink(target, path.c_str()) != 0) {
        if (errno == EEXIST) return refused(member, "appears twice");
        return error::Error::io_errno(errno);
      }
      return error::ok();
    }
    default:
      return refused(member, "is neither a folder, a file nor a link");
  }
}

}  // namespace

error::Result<void> unpack_tar_gz(std::span<const std::uint8_t> archive_bytes,
                                  const fs::path& destination, std::uint64_t max_bytes) {
  std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
  if (!a) return error::Error::failed("libarchive could not be set up");
  // Only the gzip filter and the tar format are enabled, so any other kind of archive fails at the
  // open or at the first header.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    return archive_failure(a.get());
  }
  // Decremented once for each regular member; folders and links cost nothing.
  std::uint64_t budget = max_bytes;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) return error::ok();
    if (status != ARCHIVE_OK) return archive_failure(a.get());
    TRY(unpack_entry(a.get(), entry, destination, budget));
  }
}

}  // namespace updater
