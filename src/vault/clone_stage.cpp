#include "vault/clone_stage.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include <fmt/format.h>

namespace vault {

namespace {

// A claim that loses a race with another clone's clean-up tries again, a few times.
constexpr int kClaimAttempts = 8;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The sweep moves a stale stage to a name no vault can have before it removes it, so the vault's
// name is free again at once, however long the removal takes.
constexpr std::string_view kSweptPrefix = ".swept-";

// The folder of the stages, opened without following a link at it: a `.cloning` that is a link
// or no folder is never worked in.
error::Result<files::FileDescriptor> open_stages(const std::filesystem::path& stages) {
  files::FileDescriptor fd(::open(stages.c_str(), kFolderFlags));
  if (!fd.valid()) return error::Error::io_errno(errno == ELOOP ? ENOTDIR : errno);
  return fd;
}

// Whether `name` in `stages` still names the folder behind `fd`: a stage removed and made anew
// by another clone, or moved away by the sweep, between the open and the lock is not the one
// locked.
bool still_names(const files::FileDescriptor& stages, const std::string& name,
                 const files::FileDescriptor& fd) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd.get(), &held) == 0 &&
         ::fstatat(stages.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A running clone holds its stage's lock exclusively; the sweep takes a stale stage's lock
// shared. So a lock that cannot be had exclusively but can be shared is the sweep's, which is
// about to move the stage away: wait for it, instead of taking it for a running clone.
error::Result<bool> wait_if_swept(const files::FileDescriptor& fd) {
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return error::Error::io_errno(errno);
    return false;
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return error::Error::io_errno(errno);
  }
  return true;
}

enum class Locked { Held, Running, Gone };

// The stage `name`, open and locked exclusively; Running when a clone holds it, Gone when it is
// missing or has been replaced meanwhile.
error::Result<Locked> lock_stage(const files::FileDescriptor& stages, const std::string& name,
                                 files::FileDescriptor& fd) {
  fd = files::FileDescriptor(::openat(stages.get(), name.c_str(), kFolderFlags));
  if (!fd.valid()) {
    if (errno != ENOENT) return error::Error::io_errno(errno);
    return Locked::Gone;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return error::Error::io_errno(errno);
    if (!TRY(wait_if_swept(fd))) return Locked::Running;
  }
  return still_names(stages, name, fd) ? Locked::Held : Locked::Gone;
}

std::string swept_name() {
  std::random_device random;
  const std::uint64_t word = (std::uint64_t{random()} << 32) | random();
  return fmt::format("{}{:016x}", kSweptPrefix, word);
}

// Removes the stage `name` when no clone holds it. The stage is locked shared, moved out of its
// name and let go before its content is removed.
void sweep_stage(const files::FileDescriptor& stages, const std::string& name) {
  const files::FileDescriptor fd(::openat(stages.get(), name.c_str(), kFolderFlags | O_NONBLOCK));
  if (!fd.valid() || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return;
  if (!still_names(stages, name, fd)) return;
  if (std::string_view(name).starts_with(kSweptPrefix)) {
    // Left by a sweep cut short.
    files::remove_all_at(stages, name);
    return;
  }
  const std::string swept = swept_name();
  if (::renameat(stages.get(), name.c_str(), stages.get(), swept.c_str()) != 0) return;
  ::flock(fd.get(), LOCK_UN);
  files::remove_all_at(stages, swept);
}

}  // namespace

error::Result<std::optional<CloneStage>> CloneStage::claim(const std::filesystem::path& root,
                                                           std::string_view name) {
  const auto stages_path = root / std::string(kCloneStages);
  if (files::has_nul(stages_path / std::string(name))) return files::nul_in_path();
  if (::mkdir(stages_path.c_str(), 0777) != 0 && errno != EEXIST) {
    return error::Error::io_errno(errno);
  }
  auto stages = TRY(open_stages(stages_path));
  const std::string stage_name(name);
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    const bool made = ::mkdirat(stages.get(), stage_name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return error::Error::io_errno(errno);
    files::FileDescriptor lock(-1);
    const auto locked = TRY(lock_stage(stages, stage_name, lock));
    if (locked == Locked::Gone) continue;
    if (locked == Locked::Running) return std::optional<CloneStage>();
    // Made by an earlier clone that ended without its clean-up.
    if (!made) files::clear_folder_at(lock);
    return std::optional<CloneStage>(
        CloneStage(std::move(stages), std::move(lock), stages_path / stage_name, stage_name));
  }
  return std::optional<CloneStage>();
}

CloneStage::~CloneStage() {
  if (lock_.valid()) files::remove_all_at(stages_, name_);
}

error::Result<bool> CloneStage::publish(const std::filesystem::path& root) const {
  const auto target = root / name_;
  if (files::has_nul(target)) return files::nul_in_path();
  int moved = ::renameat2(lock_.get(), name_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace flag: the test just before stands in for it.
    struct stat taken {};
    if (::lstat(target.c_str(), &taken) == 0) return false;
    moved = ::renameat(lock_.get(), name_.c_str(), AT_FDCWD, target.c_str());
  }
  if (moved == 0) return true;
  if (errno == EEXIST || errno == ENOTEMPTY) return false;
  return error::Error::io_errno(errno);
}

void remove_stale_clone_stages(const std::filesystem::path& root) {
  const auto stages_path = root / std::string(kCloneStages);
  if (files::has_nul(stages_path)) return;
  const auto stages = open_stages(stages_path);
  if (!stages) return;
  for (const auto& name : files::names_in(*stages)) sweep_stage(*stages, name);
}

}  // namespace vault
