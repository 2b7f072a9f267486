#include "temp_dir/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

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

// The folder, created with its missing parents and opened without following a link. The checks
// and the write go through this one descriptor, so the folder cannot be swapped between them.
error::Result<process::UniqueFd> open_private_folder(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) return error::Error::io(failure);
  process::UniqueFd directory(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) {
    if (errno == ELOOP || errno == ENOTDIR) return unsafe_folder(folder);
    return error::Error::io_errno(errno);
  }
  struct stat info {};
  if (::fstat(directory.get(), &info) != 0) return error::Error::io_errno(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
    return unsafe_folder(folder);
  }
  return directory;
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

error::Result<std::filesystem::path> write_file(const std::filesystem::path& folder,
                                                std::string_view file_name,
                                                std::string_view content, FileMode mode) {
  if (has_nul(folder.native())) return nul_in_path();
  const auto directory = TRY(open_private_folder(folder));
  if (has_nul(file_name)) return nul_in_path();
  const std::string name(file_name);
  process::UniqueFd file(::openat(directory.get(), name.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                  mode.bits));
  if (!file) return error::Error::io_errno(errno);
  TRY(write_all(file.get(), content));
  if (mode.exact && ::fchmod(file.get(), mode.bits) != 0) return error::Error::io_errno(errno);
  // A failing close is a late write error.
  if (::close(file.release()) != 0) return error::Error::io_errno(errno);
  return folder / name;
}

}  // namespace temp_dir
