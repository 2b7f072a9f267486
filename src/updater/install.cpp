#include "updater/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "process/unique_fd.hpp"
#include "updater/archive.hpp"

namespace updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = ".quevra-desktop-update-";

// The staging folder beside the installation; removed with what it holds when it goes away.
class Staging {
 public:
  static error::Result<Staging> create(const fs::path& beside) {
    std::string pattern = (beside / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return error::Error::io_errno(errno);
    return Staging(pattern);
  }
  Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (path_.empty()) return;
    std::error_code failure;
    fs::remove_all(path_, failure);
    if (failure) {
      std::fprintf(stderr, "updater: could not remove %s: %s\n", path_.c_str(),
                   failure.message().c_str());
    }
  }
  const fs::path& path() const { return path_; }

 private:
  explicit Staging(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// What earlier installs left when the process was killed mid-way.
void remove_stale_staging(const fs::path& lib) {
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(lib, failure)) {
    if (entry.path().filename().string().starts_with(kStagingPrefix)) {
      fs::remove_all(entry.path(), failure);
    }
  }
}

// The program's folder in the unpacked tree must be a folder of its own at each step down: a link
// there would be swapped in as the installation's folder, and point at what goes with the staging.
error::Result<void> require_program_folder(const fs::path& tree) {
  fs::path at = tree;
  for (const auto& part : fs::path(kProgramFolder)) {
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      return error::Error::failed(
          fmt::format("the update archive holds no program folder {}", kProgramFolder));
    }
    if (!S_ISDIR(st.st_mode)) {
      return error::Error::failed(fmt::format(
          "the update archive is refused: {} is {} where a folder must be",
          at.lexically_relative(tree).string(), S_ISLNK(st.st_mode) ? "a link" : "not a folder"));
    }
  }
  return error::ok();
}

error::Result<void> require_program(const fs::path& folder) {
  struct stat st {};
  const fs::path program = folder / kProgramName;
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) {
    return error::Error::failed(
        fmt::format("the update archive holds no program at {}/{}", kProgramFolder, kProgramName));
  }
  return error::ok();
}

error::Result<void> sync_folder(const fs::path& folder) {
  process::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return error::Error::io_errno(errno);
  return error::ok();
}

// Two renames where the file system cannot exchange: the old folder is put back if the second
// fails.
error::Result<void> swap_by_two_renames(const fs::path& incoming, const fs::path& installed,
                                        const fs::path& aside) {
  if (::rename(installed.c_str(), aside.c_str()) != 0) return error::Error::io_errno(errno);
  if (::rename(incoming.c_str(), installed.c_str()) != 0) {
    const int failure = errno;
    ::rename(aside.c_str(), installed.c_str());
    return error::Error::io_errno(failure);
  }
  return error::ok();
}

error::Result<void> swap_in(const fs::path& incoming, const fs::path& installed,
                            const fs::path& aside) {
  if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
    return error::ok();
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return error::Error::io_errno(errno);
  return swap_by_two_renames(incoming, installed, aside);
}

}  // namespace

error::Result<void> install_archive(const Installation& installation,
                                    std::span<const std::uint8_t> archive,
                                    std::uint64_t max_unpacked_bytes) {
  const fs::path lib = installation.program_folder.parent_path();
  remove_stale_staging(lib);
  const Staging staging = TRY(Staging::create(lib));
  const fs::path tree = staging.path() / "tree";
  if (::mkdir(tree.c_str(), 0755) != 0) return error::Error::io_errno(errno);
  TRY(unpack_tar_gz(archive, tree, max_unpacked_bytes));
  const fs::path incoming = tree / kProgramFolder;
  TRY(require_program_folder(tree));
  TRY(require_program(incoming));
  TRY(sync_folder(incoming));
  // After the exchange the old folder sits in the staging folder, which is removed with it.
  TRY(swap_in(incoming, installation.program_folder, staging.path() / "previous"));
  return sync_folder(lib);
}

}  // namespace updater
