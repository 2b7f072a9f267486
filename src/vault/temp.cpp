/*
 * Writes attachment files into a per-user folder under a temporary base chosen from the
 * environment. write_attachment creates the folder, opens it once without following a link at its
 * last component, checks the owner and mode through that descriptor, and then creates the file
 * relative to the same descriptor. The checks and the write therefore see the same folder even if
 * its path is replaced in between.
 */
#include "vault/temp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "vault/files.hpp"

namespace vault::temp {

namespace {

// Shared by both refusals: a link or non-directory at the folder path, and a folder with the wrong
// owner or mode.
error::Error unsafe_folder(const std::filesystem::path& folder) {
  return error::Error::failed(fmt::format(
      "refusing the temporary folder {}: it must be a directory owned by this user and not "
      "writable by others",
      folder.string()));
}

// Treats an unset variable and one set to an empty string alike, so either falls through to the
// next candidate.
const char* non_empty(const char* value) {
  return value && *value ? value : nullptr;
}

}  // namespace

std::filesystem::path base_from_environment() {
  if (const char* tmpdir = non_empty(std::getenv("TMPDIR"))) return tmpdir;
  if (const char* runtime_dir = non_empty(std::getenv("XDG_RUNTIME_DIR"))) return runtime_dir;
  return "/tmp";
}

error::Result<std::filesystem::path> write_attachment(const std::filesystem::path& base,
                                                      std::string_view file_name,
                                                      std::string_view content) {
  const auto folder = base / ATTACHMENTS_FOLDER;
  TRY(files::create_directories(folder));
  // The checks and the write go through one descriptor of the folder, so the folder cannot be
  // swapped between them.
  files::FileDescriptor directory(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.get() < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the folder's last component is a symbolic link,
    // and O_DIRECTORY gives ENOTDIR for a non-directory; both are reported as a refused folder,
    // not as a plain I/O error.
    if (errno == ELOOP || errno == ENOTDIR) return unsafe_folder(folder);
    return error::Error::io_errno(errno);
  }
  struct stat info {};
  if (::fstat(directory.get(), &info) != 0) return error::Error::io_errno(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
    return unsafe_folder(folder);
  }
  const std::string name(file_name);
  // A NUL would end the C string early, creating a file under a shorter name than the path
  // returned below.
  if (name.find('\0') != std::string::npos) return files::nul_in_path();
  files::FileDescriptor file(::openat(directory.get(), name.c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return error::Error::io_errno(errno);
  TRY(files::write_all_and_close(file, content));
  return folder / name;
}

}  // namespace vault::temp
