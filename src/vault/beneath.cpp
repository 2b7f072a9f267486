/*
 * Opens files and folders of a vault through openat2, relative to a held folder descriptor, so the
 * kernel refuses any path that climbs out of the folder or meets a symbolic link. open_beneath
 * opens one whole path. place_beneath opens the parent folder of a path and returns it with the
 * last name; when asked, it makes missing parents one level at a time and syncs each folder it
 * makes into its parent. open_at and stat_at then act on that name without following a link.
 */
#include "vault/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vault::files {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int openat2_beneath(int folder, const char* relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // The kernel refuses a mode without O_CREAT or O_TMPFILE.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, folder, relative, &how, sizeof how);
    // EAGAIN: a rename elsewhere on the file system raced the resolution; it is safe to retry.
    if (fd < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return static_cast<int>(fd);
  }
}

// The folder `name` in `folder`, made when missing (and synced into `folder` then).
error::Result<FileDescriptor> open_or_make_folder(const FileDescriptor& folder,
                                                  const std::string& name) {
  // attempt counts the opens: a folder that vanishes again after being made is retried, and the
  // third ENOENT is returned as an error.
  for (int attempt = 0;; ++attempt) {
    FileDescriptor inner(openat2_beneath(folder.get(), name.c_str(), kFolderFlags, 0));
    if (inner.valid()) return inner;
    if (errno != ENOENT || attempt == 2) return error::Error::io_errno(errno);
    // EEXIST means another process made the folder between the failed open and here; the loop then
    // simply opens it.
    if (::mkdirat(folder.get(), name.c_str(), 0777) == 0) {
      TRY(sync_folder(folder));
    } else if (errno != EEXIST) {
      return error::Error::io_errno(errno);
    }
  }
}

}  // namespace

error::Result<FileDescriptor> open_beneath(const FileDescriptor& folder,
                                           const std::string& relative, int flags, mode_t mode) {
  // c_str() would end the path at an embedded NUL and so open a different, shorter path.
  if (relative.find('\0') != std::string::npos) return nul_in_path();
  FileDescriptor fd(openat2_beneath(folder.get(), relative.c_str(), flags, mode));
  if (!fd.valid()) return error::Error::io_errno(errno);
  return fd;
}

error::Result<Place> place_beneath(const FileDescriptor& vault, const std::string& relative,
                                   Parents parents) {
  if (relative.find('\0') != std::string::npos) return nul_in_path();
  const std::size_t slash = relative.rfind('/');
  Place place;
  place.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  // A path with no slash lies in the vault folder itself, opened as "."; for "a/b/c.md" the parent
  // is "a/b" and the name "c.md".
  const std::string parent = slash == std::string::npos ? "." : relative.substr(0, slash);
  place.folder = FileDescriptor(openat2_beneath(vault.get(), parent.c_str(), kFolderFlags, 0));
  if (place.folder.valid()) return place;
  if (errno != ENOENT || parents == Parents::Existing) return error::Error::io_errno(errno);
  // Made one folder at a time, each from the one above it, so that no link can be put on the way.
  FileDescriptor current(::dup(vault.get()));
  if (!current.valid()) return error::Error::io_errno(errno);
  // Walks the parent one component at a time: for "a/b", start goes 0, then 2, then 4, past the
  // end of the text.
  for (std::size_t start = 0; start < parent.size();) {
    const std::size_t end = std::min(parent.find('/', start), parent.size());
    current = TRY(open_or_make_folder(current, parent.substr(start, end - start)));
    start = end + 1;
  }
  place.folder = std::move(current);
  return place;
}

error::Result<FileDescriptor> open_at(const Place& place, int flags, mode_t mode) {
  FileDescriptor fd(
      ::openat(place.folder.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return error::Error::io_errno(errno);
  return fd;
}

error::Result<std::optional<struct stat>> stat_at(const Place& place) {
  struct stat info {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::optional<struct stat>(info);
  }
  if (errno == ENOENT) return std::optional<struct stat>();
  return error::Error::io_errno(errno);
}

error::Result<void> sync_folder(const FileDescriptor& folder) {
  if (::fsync(folder.get()) != 0) return error::Error::io_errno(errno);
  return error::ok();
}

}  // namespace vault::files
