#include "temp_dir/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "process/unique_fd.hpp"

namespace temp_dir {
namespace {

const char* non_empty(const char* value) {
  return value != nullptr && *value != '\0' ? value : nullptr;
}

error::Error unsafe_folder(const std::filesystem::path& folder) {
  return error::Error::failed(fmt::format(
      "refusing the temporary folder {}: it must be a directory owned by this user and not "
      "writable by others",
      folder.string()));
}

// A path is never cut short at a NUL byte by the system call.
error::Error nul_in_path() {
  return error::Error::io_message("file name contained an unexpected NUL byte");
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Whether accounts other than this one may make entries in the folder (links followed).
bool others_may_write(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  return info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

constexpr mode_t kFolderBits = 0700;

// The folder, created with its missing parents (itself 0700) and opened without following a
// link. The checks and the write go through this one descriptor, so the folder cannot be swapped
// between them. Nothing when it is no folder that only this user can change.
error::Result<std::optional<process::UniqueFd>> open_private_folder(
    const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder.parent_path(), failure);
  if (failure) return error::Error::io(failure);
  if (::mkdir(folder.c_str(), kFolderBits) != 0 && errno != EEXIST) {
    return error::Error::io_errno(errno);
  }
  process::UniqueFd directory(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) {
    if (errno == ELOOP || errno == ENOTDIR) return std::optional<process::UniqueFd>();
    return error::Error::io_errno(errno);
  }
  struct stat info {};
  if (::fstat(directory.get(), &info) != 0) return error::Error::io_errno(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
    return std::optional<process::UniqueFd>();
  }
  // A folder of this user that others could only read (made by an earlier version, or under a
  // wide umask): nothing in it can be theirs, and from now on nothing in it is readable by them.
  if ((info.st_mode & 07777) != kFolderBits && ::fchmod(directory.get(), kFolderBits) != 0) {
    return error::Error::io_errno(errno);
  }
  return std::optional<process::UniqueFd>(std::move(directory));
}

// A new folder of this user beside `folder`, for when another account has taken its name.
error::Result<std::pair<process::UniqueFd, std::filesystem::path>> make_fresh_folder(
    const std::filesystem::path& folder) {
  std::string pattern = folder.native() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return error::Error::io_errno(errno);
  process::UniqueFd directory(
      ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) return error::Error::io_errno(errno);
  return std::pair{std::move(directory), std::filesystem::path(pattern)};
}

// The folder to write into and its path.
error::Result<std::pair<process::UniqueFd, std::filesystem::path>> folder_for_writing(
    const std::filesystem::path& folder) {
  if (auto directory = TRY(open_private_folder(folder))) {
    return std::pair{std::move(*directory), folder};
  }
  if (!others_may_write(folder.parent_path())) return unsafe_folder(folder);
  auto fresh = TRY(make_fresh_folder(folder));
  std::fprintf(stderr, "%s\n",
               fmt::format("the temporary folder {} is not this user's own; writing into {}",
                           folder.string(), fresh.second.string())
                   .c_str());
  return fresh;
}

error::Result<void> write_all(int file, std::string_view content) {
  for (std::size_t written = 0; written < content.size();) {
    const ssize_t count = ::write(file, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return error::Error::io_errno(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  return error::ok();
}

}  // namespace

std::filesystem::path base_from_environment() {
  if (const char* tmpdir = non_empty(std::getenv("TMPDIR"))) return tmpdir;
  if (const char* runtime_dir = non_empty(std::getenv("XDG_RUNTIME_DIR"))) return runtime_dir;
  return "/tmp";
}

std::filesystem::path user_folder(const std::filesystem::path& base, std::string_view name) {
  if (!others_may_write(base)) return base / std::string(name);
  return base / fmt::format("{}-{}", name, ::geteuid());
}

error::Result<std::filesystem::path> write_file(const std::filesystem::path& folder,
                                                std::string_view file_name,
                                                std::string_view content, FileMode mode) {
  if (has_nul(folder.native())) return nul_in_path();
  if (has_nul(file_name)) return nul_in_path();
  const auto [directory, written_folder] = TRY(folder_for_writing(folder));
  const std::string name(file_name);
  process::UniqueFd file(::openat(directory.get(), name.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                  mode.bits));
  if (!file) return error::Error::io_errno(errno);
  if (mode.exact && ::fchmod(file.get(), mode.bits) != 0) return error::Error::io_errno(errno);
  TRY(write_all(file.get(), content));
  // A failing close is a late write error.
  if (::close(file.release()) != 0) return error::Error::io_errno(errno);
  return written_folder / name;
}

}  // namespace temp_dir
