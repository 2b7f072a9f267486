#include "vault/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vault/beneath.hpp"
#include "vault/unicode.hpp"

namespace vault::files {

namespace {

std::optional<struct stat> stat_entry(const std::filesystem::path& path, Follow follow) {
  if (has_nul(path)) return std::nullopt;
  struct stat info {};
  const int rc = follow == Follow::Yes ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (rc != 0) return std::nullopt;
  return info;
}

// Reads straight into `content`, sized from the file's metadata with one byte more: a file that
// has not changed since it was examined then ends at the first short read, with no further read
// to see the end. A file that has grown or shrunk is read on to its end.
error::Result<void> read_fd_into(int fd, const struct stat& info, std::string& content) {
  const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  content.resize(expected > 0 ? expected + 1 : 4096);
  std::size_t length = 0;
  for (;;) {
    if (length == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd, content.data() + length, content.size() - length);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return error::Error::io_errno(errno);
    }
    length += static_cast<std::size_t>(n);
    if (expected > 0 && length == expected) break;
  }
  content.resize(length);
  return error::ok();
}

error::Result<std::string> read_fd(int fd, const struct stat& info) {
  std::string content;
  TRY(read_fd_into(fd, info, content));
  return content;
}

// The descriptor's file and its metadata, when it is a regular file; `shown` names it in the
// refusal of anything else.
error::Result<OpenedFile> regular_file(FileDescriptor fd, std::string_view shown) {
  OpenedFile file;
  file.fd = std::move(fd);
  if (::fstat(file.fd.get(), &file.info) != 0) return error::Error::io_errno(errno);
  if (!S_ISREG(file.info.st_mode)) {
    return error::Error::io_message("not a regular file: " + unicode::decode_lossy(shown));
  }
  return file;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

error::Result<OpenedFile> open_regular(const std::filesystem::path& path, int extra_flags,
                                       bool missing_is_nothing = false) {
  if (has_nul(path)) return nul_in_path();
  FileDescriptor fd(::open(path.c_str(), kReadFlags | extra_flags));
  if (!fd.valid()) {
    if (missing_is_nothing && errno == ENOENT) return OpenedFile{};
    return error::Error::io_errno(errno);
  }
  return regular_file(std::move(fd), path.native());
}

std::int64_t milliseconds_of(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() {
  return ::close(std::exchange(fd_, -1));
}

error::Result<void> write_synced(const FileDescriptor& fd, std::string_view content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error::Error::io_errno(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return error::Error::io_errno(errno);
  return error::ok();
}

error::Error nul_in_path() {
  return error::Error::io_message("file name contained an unexpected NUL byte");
}

error::Error not_utf8() {
  return error::Error::io_message("stream did not contain valid UTF-8");
}

bool has_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

std::optional<EntryType> entry_type(const std::filesystem::path& path, Follow follow) {
  const auto info = stat_entry(path, follow);
  if (!info) return std::nullopt;
  if (S_ISLNK(info->st_mode)) return EntryType::Symlink;
  if (S_ISDIR(info->st_mode)) return EntryType::Directory;
  if (S_ISREG(info->st_mode)) return EntryType::File;
  return EntryType::Other;
}

bool is_directory(const std::filesystem::path& path) {
  return entry_type(path, Follow::Yes) == EntryType::Directory;
}

bool is_regular_file(const std::filesystem::path& path) {
  return entry_type(path, Follow::Yes) == EntryType::File;
}

bool exists(const std::filesystem::path& path) {
  return stat_entry(path, Follow::Yes).has_value();
}

std::int64_t modified_ms(const std::filesystem::path& path) {
  const auto info = stat_entry(path, Follow::Yes);
  return info ? milliseconds_of(*info) : 0;
}

error::Result<std::string> read(const std::filesystem::path& path) {
  const auto file = TRY(open_regular(path, 0));
  return read_fd(file.fd.get(), file.info);
}

error::Result<std::optional<std::string>> read_if_exists(const std::filesystem::path& path) {
  const auto file = TRY(open_regular(path, 0, true));
  if (!file.fd.valid()) return std::optional<std::string>();
  return std::optional<std::string>(TRY(read_fd(file.fd.get(), file.info)));
}

error::Result<std::string> read_text(const std::filesystem::path& path) {
  auto content = TRY(read(path));
  if (!unicode::is_valid_utf8(content)) {
    return not_utf8();
  }
  return content;
}

error::Result<FileDescriptor> open_folder(const std::filesystem::path& path) {
  if (has_nul(path)) return nul_in_path();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return error::Error::io_errno(errno);
  return fd;
}

error::Result<OpenedFile> open_regular_beneath(const FileDescriptor& folder,
                                               const std::string& relative, Missing missing,
                                               std::string_view shown) {
  auto fd = open_beneath(folder, relative, kReadFlags);
  if (!fd) {
    if (missing == Missing::Nothing && fd.error() == error::Error::io_errno(ENOENT)) {
      return OpenedFile{};
    }
    return std::move(fd).error();
  }
  return regular_file(std::move(fd).value(), shown);
}

error::Result<std::string> read_all(const OpenedFile& file) {
  return read_fd(file.fd.get(), file.info);
}

error::Result<std::int64_t> read_beneath_into(const FileDescriptor& folder,
                                              const std::string& relative, std::string& content) {
  const auto file = TRY(open_regular_beneath(folder, relative, Missing::Fails, relative));
  TRY(read_fd_into(file.fd.get(), file.info, content));
  return milliseconds_of(file.info);
}

std::int64_t modified_ms_beneath(const FileDescriptor& folder, const std::string& relative) {
  const auto fd = open_beneath(folder, relative, O_PATH);
  struct stat info {};
  if (!fd || ::fstat(fd->get(), &info) != 0) return 0;
  return milliseconds_of(info);
}

namespace {

constexpr std::size_t kScratchDigits = 16;

// A new file of a name no one else uses in the scratch folder, created with 0666 less the umask
// and locked.
error::Result<std::pair<FileDescriptor, std::string>> create_scratch_file(const Scratch& scratch) {
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::uint64_t word = (std::uint64_t{random()} << 32) | random();
    auto name = fmt::format("{}{:0{}x}", scratch.prefix, word, kScratchDigits);
    FileDescriptor fd(::openat(scratch.folder.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.valid()) {
      // Nothing else can hold a file this new. Where the file system has no such locks, the
      // sweep's age limit alone keeps the write safe.
      (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
      return std::pair{std::move(fd), std::move(name)};
    }
    if (errno != EEXIST || attempt == 16) return error::Error::io_errno(errno);
  }
}

// The system's own answer to whether the process may write the file: its mode, ACLs and
// capabilities, an immutable flag, a read-only mount, as an open for writing would decide.
error::Result<void> ensure_writable(const Place& place) {
  if (::faccessat(place.folder.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
    return error::Error::io_errno(errno);
  }
  return error::ok();
}

// Renames the scratch file onto the place; with Overwrite::Never an entry there is kept.
error::Result<void> rename_into(const Scratch& scratch, const std::string& scratch_name,
                                const Place& place, const Check& check, Overwrite overwrite) {
  const int from = scratch.folder.get();
  const int to = place.folder.get();
  if (overwrite == Overwrite::Allowed) {
    if (::renameat(from, scratch_name.c_str(), to, place.name.c_str()) != 0) {
      return error::Error::io_errno(errno);
    }
    return error::ok();
  }
  if (::renameat2(from, scratch_name.c_str(), to, place.name.c_str(), RENAME_NOREPLACE) == 0) {
    return error::ok();
  }
  const int failure = errno;
  if (failure == EEXIST && check) TRY(check(place));
  if (failure != EINVAL && failure != ENOSYS) return error::Error::io_errno(failure);
  // File systems without the no-replace flag: the check just before stands in for it.
  if (::renameat(from, scratch_name.c_str(), to, place.name.c_str()) != 0) {
    return error::Error::io_errno(errno);
  }
  return error::ok();
}

bool is_scratch_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kScratchDigits) return false;
  const auto digits = name.substr(prefix.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The names in the folder that `keep` accepts; nothing when the folder cannot be read.
template <class Keep>
std::vector<std::string> names_in(const FileDescriptor& folder, Keep keep) {
  std::vector<std::string> names;
  const int own = ::dup(folder.get());
  if (own < 0) return names;
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(own));
  if (!directory) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && keep(name)) names.emplace_back(name);
  }
  return names;
}

// Removes the scratch file `name` when it is a regular file of this user, untouched for
// `min_age` and held by no writer. The age covers the moment between a writer's creation of the
// file and its lock.
void remove_if_stale(const FileDescriptor& folder, const std::string& name,
                     std::chrono::seconds min_age) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  FileDescriptor fd(::openat(folder.get(), name.c_str(), O_RDONLY | kFlags));
  // A write keeps its file's mode, which may allow its owner only to write.
  if (!fd.valid()) fd = FileDescriptor(::openat(folder.get(), name.c_str(), O_WRONLY | kFlags));
  if (!fd.valid()) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - info.st_mtim.tv_sec < min_age.count()) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Names are random and made anew each time, so the name still being this file is enough.
  struct stat named {};
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_ino != info.st_ino || named.st_dev != info.st_dev) {
    return;
  }
  (void)::unlinkat(folder.get(), name.c_str(), 0);
}

}  // namespace

error::Result<void> replace(const Place& place, std::string_view content, const Scratch& scratch,
                            const Check& check, Overwrite overwrite) {
  std::optional<mode_t> mode;
  if (const auto info = TRY(stat_at(place)); info && S_ISREG(info->st_mode)) {
    TRY(ensure_writable(place));
    mode = info->st_mode & 07777;
  }
  auto [fd, scratch_name] = TRY(create_scratch_file(scratch));
  error::Result<void> done = error::ok();
  if (mode && ::fchmod(fd.get(), *mode) != 0) done = error::Error::io_errno(errno);
  if (done) done = write_synced(fd, content);
  if (done && check) done = check(place);
  if (done) done = rename_into(scratch, scratch_name, place, check, overwrite);
  if (!done) {
    (void)::unlinkat(scratch.folder.get(), scratch_name.c_str(), 0);
    return done;
  }
  // The descriptor, and with it the lock, goes only now: up to the rename a sweep sees the write
  // in progress. Its close can lose nothing, the sync having reported every write error.
  return sync_folder(place.folder);
}

void remove_stale_scratch_files(const Scratch& scratch, std::chrono::seconds min_age) {
  const auto names = names_in(
      scratch.folder, [&](std::string_view name) { return is_scratch_name(name, scratch.prefix); });
  for (const auto& name : names) remove_if_stale(scratch.folder, name, min_age);
}

bool maybe_same_file_system(const FileDescriptor& a, const FileDescriptor& b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a.get(), &first) != 0 || ::fstat(b.get(), &second) != 0 ||
         first.st_dev == second.st_dev;
}

error::Result<void> create_directories(const std::filesystem::path& path) {
  if (has_nul(path)) return nul_in_path();
  std::error_code code;
  std::filesystem::create_directories(path, code);
  if (code) return error::Error::io(code);
  return error::ok();
}

std::vector<std::string> names_in(const FileDescriptor& folder) {
  return names_in(folder, [](std::string_view) { return true; });
}

void remove_all_at(const FileDescriptor& folder, const std::string& name) {
  if (::unlinkat(folder.get(), name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) {
    return;
  }
  const FileDescriptor inner(::openat(
      folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!inner.valid()) return;
  clear_folder_at(inner);
  (void)::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR);
}

void clear_folder_at(const FileDescriptor& folder) {
  for (const auto& name : names_in(folder)) remove_all_at(folder, name);
}

}  // namespace vault::files
