#include "vault/clone_stage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace vault {

namespace {

// A claim that loses a race with another clone's clean-up tries again, a few times.
constexpr int kClaimAttempts = 8;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

error::Result<void> make_folder(const std::filesystem::path& folder, bool& made) {
  made = ::mkdir(folder.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) return error::Error::io_errno(errno);
  return error::ok();
}

// Whether `path` still names the folder behind `fd`: a stage removed and made anew by another
// clone between the open and the lock is not the one locked.
bool still_names(const files::FileDescriptor& fd, const std::filesystem::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The stage's folder, open and locked; nothing when another process or clone holds it, or when
// it is gone or has been replaced meanwhile (`gone` tells those apart).
error::Result<std::optional<files::FileDescriptor>> lock_folder(const std::filesystem::path& folder,
                                                                bool& gone) {
  gone = false;
  files::FileDescriptor fd(::open(folder.c_str(), kFolderFlags));
  if (!fd.valid()) {
    if (errno != ENOENT) return error::Error::io_errno(errno);
    gone = true;
    return std::optional<files::FileDescriptor>();
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return error::Error::io_errno(errno);
    return std::optional<files::FileDescriptor>();
  }
  if (!still_names(fd, folder)) {
    gone = true;
    return std::optional<files::FileDescriptor>();
  }
  return std::optional<files::FileDescriptor>(std::move(fd));
}

// Empties a folder, keeping the folder itself.
void clear_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    files::remove_all_quietly(entry.path());
  }
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

std::vector<std::string> stage_names(const std::filesystem::path& stages) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(stages.c_str()));
  if (!directory) return names;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace

error::Result<std::optional<CloneStage>> CloneStage::claim(const std::filesystem::path& root,
                                                           std::string_view name) {
  const auto stages = root / std::string(kCloneStages);
  if (files::has_nul(stages / std::string(name))) return files::nul_in_path();
  bool made = false;
  TRY(make_folder(stages, made));
  if (files::entry_type(stages, files::Follow::No) != files::EntryType::Directory) {
    return error::Error::io_errno(ENOTDIR);
  }
  const auto folder = stages / std::string(name);
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    TRY(make_folder(folder, made));
    bool gone = false;
    auto lock = TRY(lock_folder(folder, gone));
    if (gone) continue;
    if (!lock) return std::optional<CloneStage>();
    // Made by an earlier clone that ended without its clean-up.
    if (!made) clear_folder(folder);
    return std::optional<CloneStage>(CloneStage(std::move(*lock), folder, std::string(name)));
  }
  return std::optional<CloneStage>();
}

CloneStage::~CloneStage() {
  if (lock_.valid()) files::remove_all_quietly(folder_);
}

error::Result<bool> CloneStage::publish(const std::filesystem::path& root) const {
  auto moved = files::rename_no_replace(folder_ / name_, root / name_);
  if (moved) return true;
  const auto& failure = moved.error();
  if (failure == error::Error::io_errno(EEXIST) || failure == error::Error::io_errno(ENOTEMPTY)) {
    return false;
  }
  return std::move(moved).error();
}

void remove_stale_clone_stages(const std::filesystem::path& root) {
  const auto stages = root / std::string(kCloneStages);
  if (files::has_nul(stages)) return;
  for (const auto& name : stage_names(stages)) {
    bool gone = false;
    const auto folder = stages / name;
    auto lock = lock_folder(folder, gone);
    if (lock && *lock) files::remove_all_quietly(folder);
  }
}

}  // namespace vault
